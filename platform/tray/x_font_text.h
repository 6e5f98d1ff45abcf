// UTF-8 text drawn smoothed on the tray's own connection: glyphs found through fontconfig and
// rendered by FreeType into the window, blended with the background the caller names.
//
// Not Xft: Xft keeps one process-wide list of display records that it reorders on every use and
// unhooks when a connection closes, without a lock, while the toolkit's thread uses Xft on its own
// connection; the tray's connection opens and closes with every hide to the tray.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace portolan::platform {

// The face the windows use ("DejaVu Sans", else fontconfig's sans-serif), 9 points at 96 dpi. Draws
// on windows of the screen's default visual. When no face can be opened, text has no width and is
// not drawn.
class XFontText {
  public:
    XFontText(Display* display, int screen);
    ~XFontText();
    XFontText(const XFontText&) = delete;
    XFontText& operator=(const XFontText&) = delete;

    int ascent() const noexcept;
    int descent() const noexcept;
    int width(const std::string& utf8) const;
    // Draws in the colour `rgb` (0xRRGGBB) over the plain background `background`; `baseline` is
    // the y of the text's base line.
    void draw(Drawable drawable, std::uint32_t rgb, std::uint32_t background, int x, int baseline,
              const std::string& utf8) const;

  private:
    Display* display_;
    int screen_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    int ascent_ = 11;
    int descent_ = 3;
};

// UTF-8 to Unicode code points; every maximal malformed subpart becomes one U+FFFD, so text from
// outside never cuts the line short.
std::vector<std::uint32_t> utf8_to_code_points(const std::string& utf8);

}  // namespace portolan::platform
