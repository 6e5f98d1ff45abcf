// The main window's 16 x 16 button pictures, painted in code from a fixed drawing table (no image
// files) and cached per window: each name is painted once and the same image is handed out on
// every later request.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "ui/tk/interp.h"
#include "ui/tk/photo.h"

namespace portolan {

// One region fill: the box left <= x < right, top <= y < bottom in one "#rrggbb" colour.
using IconFill =
    std::function<void(std::string_view color, int left, int top, int right, int bottom)>;

// The four drawing primitives, bound to one picture. No bounds are checked.
class IconPen {
  public:
    explicit IconPen(IconFill fill) : fill_(std::move(fill)) {}
    // The size x size square whose top-left pixel is (x, y).
    void point(int x, int y, std::string_view color, int size = 1);
    // The half-open box x1 <= x < x2, y1 <= y < y2.
    void rect(int x1, int y1, int x2, int y2, std::string_view color);
    // The 1-pixel border on the inside of the same box: top, bottom, left, right.
    void outline(int x1, int y1, int x2, int y2, std::string_view color);
    // Bresenham's line, both ends included, a point of `size` stamped at every step.
    void line(int x0, int y0, int x1, int y1, std::string_view color, int size = 1);

  private:
    IconFill fill_;
};

// Draws the picture of `name` ("add", "edit", ..., "cancel"); any other name, the empty one and
// other letter cases included, gets the default frame.
void paint_toolbar_icon(const std::string& name, IconPen& pen);

// The grey that stands for "#rrggbb" on a disabled button: its brightness, faded toward white.
std::string disabled_color(std::string_view color);

class ToolbarIconCache {
  public:
    explicit ToolbarIconCache(tk::Interp& tk) : tk_(tk) {}

    // The image for `name`: painted on the first request, the very same image afterwards. A Tk
    // failure while painting reaches the caller and stores nothing.
    const tk::Photo& icon(const std::string& name);
    // The same picture in light greys, for a button in its disabled state; cached alike.
    const tk::Photo& disabled_icon(const std::string& name);
    std::size_t size() const noexcept { return toolbar_icons.size(); }

  private:
    tk::Interp& tk_;
    std::map<std::string, tk::Photo> toolbar_icons;
    std::map<std::string, tk::Photo> disabled_icons_;
};

}  // namespace portolan
