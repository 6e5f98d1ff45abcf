/*
 * Sends pointer, button and key events to the X server through XTest, and asks whether a window
 * manager is up. Each call opens and closes its own connection, so the calls share no state here;
 * a pressed button stays down on the server until a later call releases it.
 */
#include "tests/dialogs/x_button.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace portolan::test {

namespace {

// Runs `act` on a connection of its own to the test's display; false when the display or XTest
// is not there, else what `act` says.
template <class Act>
bool with_xtest(Act act) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    const bool ok =
        XTestQueryExtension(display, &event_base, &error_base, &major, &minor) && act(display);
    // Sends the queued events and waits until the server has handled them, before the connection
    // closes.
    XSync(display, False);
    XCloseDisplay(display);
    return ok;
}

}  // namespace

bool press_button_at(int x, int y) {
    return with_xtest([&](Display* display) {
        // Moves first so that the press lands at x,y; -1 means the pointer's current screen.
        XTestFakeMotionEvent(display, -1, x, y, 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        return true;
    });
}

bool release_button() {
    return with_xtest([](Display* display) {
        XTestFakeButtonEvent(display, 1, False, 0);
        return true;
    });
}

bool press_key(const char* keysym) {
    return with_xtest([&](Display* display) {
        const KeySym sym = XStringToKeysym(keysym);
        // Code 0 covers both an unknown name and a keysym that no key produces.
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (code == 0) {
            return false;
        }
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        return true;
    });
}

bool window_manager_running() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    // WM_S0 belongs to screen 0 only.
    const bool owned = XGetSelectionOwner(display, XInternAtom(display, "WM_S0", False)) != None;
    XCloseDisplay(display);
    return owned;
}

}  // namespace portolan::test
