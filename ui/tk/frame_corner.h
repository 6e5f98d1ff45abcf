// Where a top-level window's frame stands on the screen, and how large it is.
#pragma once

#include <string>

#include "ui/tk/interp.h"

namespace portolan::tk {

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// The top-left corner on the screen of the frame the window manager put around the top-level
// window `path` (the window's own corner when nothing frames it): the point a geometry's "+x+y"
// places. Tk's own "wm geometry" cannot say it: for a window shown for the first time where the
// window manager chose the place, it reports a corner the window never had (+0+0). Throws
// TclError when there is no such window.
ScreenPoint frame_corner(Interp& tk, const std::string& path);

// The frame's corner as frame_corner finds it, with the frame's outer size (the window's own size
// when nothing frames it).
struct ScreenBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
ScreenBox frame_box(Interp& tk, const std::string& path);

}  // namespace portolan::tk
