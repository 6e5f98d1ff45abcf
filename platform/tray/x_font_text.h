// UTF-8 text drawn with a core X font.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace portolan::platform {

// A Unicode core font (the "fixed" family that every X server carries as a fallback). Core fonts
// draw without any per-process font cache, which keeps this connection apart from the toolkit's.
class XFontText {
  public:
    explicit XFontText(Display* display);
    ~XFontText();
    XFontText(const XFontText&) = delete;
    XFontText& operator=(const XFontText&) = delete;

    int ascent() const noexcept;
    int descent() const noexcept;
    int width(const std::string& utf8) const;
    // Draws with `gc`'s foreground; `baseline` is the y of the text's base line.
    void draw(Drawable drawable, GC gc, int x, int baseline, const std::string& utf8) const;

  private:
    Display* display_;
    XFontStruct* font_ = nullptr;
};

// UTF-8 to the two-byte characters of a Unicode core font. Malformed bytes become U+FFFD and
// characters beyond the first plane become '?'.
std::vector<XChar2b> utf8_to_char2b(const std::string& utf8);

}  // namespace portolan::platform
