#include "ui/tk/frame_corner.h"

#include <X11/Xlib.h>
#include <tk.h>

#include <cstdlib>

namespace portolan::tk {

namespace {

int ignore_error(ClientData, XErrorEvent*) {
    return 0;
}

// The window's ancestor that is a child of the root window: the window manager's outermost frame
// (some window managers frame a window twice), or Tk's own wrapper when nothing frames it.
// None when the server no longer knows one of them.
Window outermost(Display* display, Window window, Window root) {
    for (;;) {
        Window root_back = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root_back, &parent, &children, &count)) {
            return None;
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (parent == root || parent == None) {
            return window;
        }
        window = parent;
    }
}

}  // namespace

ScreenBox frame_box(Interp& tk, const std::string& path) {
    tk.check_thread();
    ScreenBox box{tk.call_int({"winfo", "rootx", path}), tk.call_int({"winfo", "rooty", path}),
                  tk.call_int({"winfo", "width", path}), tk.call_int({"winfo", "height", path})};
    Tk_Window main = Tk_MainWindow(tk.raw());
    Tk_Window window = main != nullptr ? Tk_NameToWindow(tk.raw(), path.c_str(), main) : nullptr;
    if (window == nullptr) {
        return box;
    }
    // "wm frame" names the window manager's frame, or Tk's own wrapper when there is none.
    const Window wrapper = std::strtoul(tk.call({"wm", "frame", path}).c_str(), nullptr, 0);
    Display* display = Tk_Display(window);
    const Window root = RootWindow(display, Tk_ScreenNumber(window));
    // The frames belong to another client and may go at any moment: an error about one of them
    // is no error of ours, and the window's own box stands in.
    Tk_ErrorHandler errors = Tk_CreateErrorHandler(display, -1, -1, -1, ignore_error, nullptr);
    const Window frame = wrapper != None ? outermost(display, wrapper, root) : None;
    Window frame_root = None;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    // A child of the root: its position is its outer corner on the screen; its outer size is its
    // size and its border on both sides.
    if (frame != None &&
        XGetGeometry(display, frame, &frame_root, &x, &y, &width, &height, &border, &depth)) {
        box = {x, y, static_cast<int>(width + 2 * border), static_cast<int>(height + 2 * border)};
    }
    Tk_DeleteErrorHandler(errors);
    return box;
}

ScreenPoint frame_corner(Interp& tk, const std::string& path) {
    const ScreenBox box = frame_box(tk, path);
    return {box.x, box.y};
}

}  // namespace portolan::tk
