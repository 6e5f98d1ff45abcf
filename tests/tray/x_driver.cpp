/*
 * Sends synthetic pointer and key input to an X server and reads back windows, sizes and pixels
 * over the one connection in display_. Window searches list the root's direct children, then query
 * them one by one, and a window may vanish in between. Queries therefore call sync_failed() after
 * their requests, while input ends in XSync so the server has processed it on return. The thread
 * count is separate and comes from /proc.
 */
#include "tests/tray/x_driver.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace portolan::test {

XDriver::XDriver() {
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(get(), &event_base, &error_base, &major, &minor)) {
        throw std::runtime_error("the X server has no XTEST extension");
    }
}

std::vector<Window> XDriver::children(Window parent) {
    Window root_back = None;
    Window parent_back = None;
    Window* list = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (XQueryTree(get(), parent, &root_back, &parent_back, &list, &count) && list != nullptr) {
        out.assign(list, list + count);
    }
    if (list != nullptr) {
        XFree(list);
    }
    display_.sync_failed();
    return out;
}

std::vector<Window> XDriver::popups(const char* type) {
    const Atom wanted = display_.atom(type);
    const Atom property = display_.atom("_NET_WM_WINDOW_TYPE");
    std::vector<Window> out;
    for (const Window window : children(root())) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // The length of 1 asks for one 32-bit unit, so only the first type a window lists is
        // compared. Xlib returns format 32 items as longs, hence the cast to Atom.
        if (XGetWindowProperty(get(), window, property, 0, 1, False, XA_ATOM, &actual, &format,
                               &count, &after, &data) == Success &&
            data != nullptr && count == 1 && *reinterpret_cast<Atom*>(data) == wanted &&
            viewable(window)) {
            out.push_back(window);
        }
        if (data != nullptr) {
            XFree(data);
        }
    }
    display_.sync_failed();
    return out;
}

int XDriver::program_windows() {
    int count = 0;
    for (const Window window : children(root())) {
        XClassHint hint{};
        if (XGetClassHint(get(), window, &hint)) {
            count += std::string(hint.res_name) == "portolan";
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    display_.sync_failed();
    return count;
}

bool XDriver::viewable(Window window) {
    XWindowAttributes attrs{};
    const bool ok = XGetWindowAttributes(get(), window, &attrs) != 0;
    // sync_failed() stands first so that it runs even when ok is false. A mapped window with an
    // unmapped ancestor is not IsViewable.
    return !display_.sync_failed() && ok && attrs.map_state == IsViewable;
}

std::pair<int, int> XDriver::size(Window window) {
    XWindowAttributes attrs{};
    const bool ok = XGetWindowAttributes(get(), window, &attrs) != 0;
    if (display_.sync_failed() || !ok) {
        return {0, 0};
    }
    return {attrs.width, attrs.height};
}

std::optional<unsigned long> XDriver::pixel(Window window, int x, int y) {
    XImage* image = XGetImage(get(), window, x, y, 1, 1, AllPlanes, ZPixmap);
    // Taken before the null test so that the check runs on both paths; the image must still be
    // destroyed before a failure returns nothing.
    const bool failed = display_.sync_failed();
    if (image == nullptr) {
        return std::nullopt;
    }
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    if (failed) {
        return std::nullopt;
    }
    return value;
}

void XDriver::move_to(Window window, int x, int y) {
    int root_x = 0;
    int root_y = 0;
    Window child = None;
    // XTest motion takes root coordinates: with the window's origin at 100,50 on the root, the
    // point 5,5 becomes 105,55.
    XTranslateCoordinates(get(), window, root(), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(get(), display_.screen(), root_x, root_y, CurrentTime);
    XSync(get(), False);
}

void XDriver::click(unsigned button, unsigned long delay_ms) {
    XTestFakeButtonEvent(get(), button, True, delay_ms);
    // The last argument is a delay in milliseconds, not a timestamp: CurrentTime is 0, so the
    // release follows the press at once.
    XTestFakeButtonEvent(get(), button, False, CurrentTime);
    XSync(get(), False);
}

void XDriver::key(unsigned long keysym) {
    const KeyCode code = XKeysymToKeycode(get(), keysym);
    XTestFakeKeyEvent(get(), code, True, CurrentTime);
    XTestFakeKeyEvent(get(), code, False, CurrentTime);
    XSync(get(), False);
}

bool XDriver::click_and_grab(unsigned button) {
    XGrabServer(get());
    XTestFakeButtonEvent(get(), button, True, CurrentTime);
    XTestFakeButtonEvent(get(), button, False, CurrentTime);
    // XGrabPointer waits for its reply, so the grab is decided before the server is released
    // below. A successful grab outlasts this call and needs ungrab() to end it.
    const int status = XGrabPointer(get(), root(), False, ButtonPressMask | ButtonReleaseMask,
                                    GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    XUngrabServer(get());
    XSync(get(), False);
    return status == GrabSuccess;
}

void XDriver::ungrab() {
    XUngrabPointer(get(), CurrentTime);
    XSync(get(), False);
}

int tray_threads() {
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return -1;
    }
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        // A thread may end between the listing and this read; its name then stays empty and is not
        // counted. Linux keeps 15 characters of a thread name, so the 13 compared here fit.
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        count += name == "portolan_tray";
    }
    closedir(dir);
    return count;
}

}  // namespace portolan::test
