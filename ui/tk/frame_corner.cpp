#include "ui/tk/frame_corner.h"

#include <X11/Xlib.h>
#include <tk.h>

#include <cstdlib>

namespace portolan::tk {

namespace {

int ignore_error(ClientData, XErrorEvent*) {
    return 0;
}

}  // namespace

ScreenPoint frame_corner(Interp& tk, const std::string& path) {
    tk.check_thread();
    const ScreenPoint inner{tk.call_int({"winfo", "rootx", path}),
                            tk.call_int({"winfo", "rooty", path})};
    Tk_Window main = Tk_MainWindow(tk.raw());
    Tk_Window window = main != nullptr ? Tk_NameToWindow(tk.raw(), path.c_str(), main) : nullptr;
    if (window == nullptr) {
        return inner;
    }
    // "wm frame" names the window manager's frame, or Tk's own wrapper when there is none; its
    // corner inside its border is where the server puts it on the root window.
    const Window frame = std::strtoul(tk.call({"wm", "frame", path}).c_str(), nullptr, 0);
    Display* display = Tk_Display(window);
    const Window root = RootWindow(display, Tk_ScreenNumber(window));
    // The frame belongs to another client and may go at any moment: an error about it is no
    // error of ours.
    Tk_ErrorHandler errors = Tk_CreateErrorHandler(display, -1, -1, -1, ignore_error, nullptr);
    ScreenPoint corner = inner;
    Window child = None;
    Window frame_root = None;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (frame != None &&
        XGetGeometry(display, frame, &frame_root, &x, &y, &width, &height, &border, &depth) &&
        XTranslateCoordinates(display, frame, root, 0, 0, &x, &y, &child)) {
        corner = {x - static_cast<int>(border), y - static_cast<int>(border)};
    }
    Tk_DeleteErrorHandler(errors);
    return corner;
}

}  // namespace portolan::tk
