#include "tests/dialogs/x_button.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace portolan::test {

namespace {

bool with_display(bool press, int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    const bool ok = XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
    if (ok) {
        if (press) {
            XTestFakeMotionEvent(display, -1, x, y, 0);
        }
        XTestFakeButtonEvent(display, 1, press ? True : False, 0);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return ok;
}

}  // namespace

bool press_button_at(int x, int y) {
    return with_display(true, x, y);
}

bool release_button() {
    return with_display(false, 0, 0);
}

bool press_key(const char* keysym) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    const KeySym sym = XStringToKeysym(keysym);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    const bool ok =
        code != 0 && XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
    if (ok) {
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return ok;
}

bool window_manager_running() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    const bool owned = XGetSelectionOwner(display, XInternAtom(display, "WM_S0", False)) != None;
    XCloseDisplay(display);
    return owned;
}

}  // namespace portolan::test
