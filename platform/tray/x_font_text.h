// UTF-8 text drawn anti-aliased (Xft with fontconfig) on the tray's own connection.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

typedef struct _XftFont XftFont;

namespace portolan::platform {

// The face the windows use ("DejaVu Sans", fontconfig's sans-serif when it is missing), smoothed.
// Draws on windows of the screen's default visual and colour map. When no face can be opened at
// all, text has no width and is not drawn.
class XFontText {
  public:
    XFontText(Display* display, int screen);
    ~XFontText();
    XFontText(const XFontText&) = delete;
    XFontText& operator=(const XFontText&) = delete;

    int ascent() const noexcept;
    int descent() const noexcept;
    int width(const std::string& utf8) const;
    // Draws in the colour 0xRRGGBB; `baseline` is the y of the text's base line.
    void draw(Drawable drawable, std::uint32_t rgb, int x, int baseline,
              const std::string& utf8) const;

  private:
    Display* display_;
    int screen_;
    XftFont* font_ = nullptr;
};

// UTF-8 to Unicode code points; every maximal malformed subpart becomes one U+FFFD, so text from
// outside never cuts the line short.
std::vector<std::uint32_t> utf8_to_code_points(const std::string& utf8);

}  // namespace portolan::platform
