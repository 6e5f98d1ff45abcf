/*
 * Plays both the window manager and the user over X11. A title search finds the main window, a
 * WM_DELETE_WINDOW message asks it to close, and the same search, now for a transient window,
 * finds the question. The button is recognised by layout alone, since nothing here reads its
 * caption, and then gets a pointer click. Both searches are polled, because the windows appear in
 * their own time.
 */
#include "tests/integration/e2e_close.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "tests/support/wait_until.h"
#include "tests/tray/x_driver.h"

namespace portolan::e2e {

namespace {

struct Geometry {
    Window window = None;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
};

std::string window_name(Display* display, Window window) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(display, window, &name) && name != nullptr) {
        out = name;
        XFree(name);
    }
    return out;
}

bool transient(Display* display, Window window) {
    Window owner = None;
    return XGetTransientForHint(display, window, &owner) && owner != None;
}

std::optional<Geometry> geometry(Display* display, Window window) {
    Window root = None;
    Geometry g;
    unsigned border = 0;
    unsigned depth = 0;
    if (!XGetGeometry(display, window, &root, &g.x, &g.y, &g.width, &g.height, &border, &depth)) {
        return std::nullopt;
    }
    g.window = window;
    return g;
}

// Viewable top-level windows with this title: the main window (not transient) or the question.
std::optional<Window> top_level(test::XDriver& x, const std::string& title, bool question) {
    for (const Window window : x.children(x.root())) {
        if (x.viewable(window) && window_name(x.get(), window) == title &&
            transient(x.get(), window) == question) {
            return window;
        }
    }
    return std::nullopt;
}

// The row of three buttons side by side somewhere below `window`; the middle one is the exit.
std::optional<Geometry> exit_button(test::XDriver& x, Window window) {
    const std::vector<Window> kids = x.children(window);
    if (kids.size() == 3) {
        std::vector<Geometry> parts;
        for (const Window kid : kids) {
            // Hidden, vanished or one-pixel-wide children drop out, which leaves fewer than three
            // parts and fails the row test.
            if (auto g = geometry(x.get(), kid); g && x.viewable(kid) && g->width > 1) {
                parts.push_back(*g);
            }
        }
        // Equal y means one row; a first child with children of its own marks a container, not a
        // button.
        if (parts.size() == 3 && parts[0].y == parts[1].y && parts[1].y == parts[2].y &&
            x.children(kids[0]).empty()) {
            // Left to right by x, whatever order the children came in: 200, 10, 100 sorts to 10,
            // 100, 200 and gives the one at 100.
            std::sort(parts.begin(), parts.end(),
                      [](const Geometry& a, const Geometry& b) { return a.x < b.x; });
            return parts[1];
        }
    }
    for (const Window kid : kids) {
        if (auto found = exit_button(x, kid)) {
            return found;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string close_through_window(const std::string& title, std::chrono::milliseconds limit) {
    test::XDriver x;
    std::optional<Window> main_window;
    if (!testing::wait_until([&] { return (main_window = top_level(x, title, false)).has_value(); },
                             limit, std::chrono::milliseconds(50))) {
        return "no main window titled " + title;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = *main_window;
    event.xclient.message_type = XInternAtom(x.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty mask the server delivers the event to the client that created the window;
    // XSync then makes sure the request was processed before the wait begins.
    XSendEvent(x.get(), *main_window, False, NoEventMask, &event);
    XSync(x.get(), False);

    std::optional<Geometry> button;
    if (!testing::wait_until(
            [&] {
                // Both are looked up afresh on each try, as the question may be visible before its
                // buttons are laid out. This wait has the full limit again, so the whole call can
                // take about twice the limit.
                const auto question = top_level(x, title, true);
                return question && (button = exit_button(x, *question)).has_value();
            },
            limit, std::chrono::milliseconds(50))) {
        return "the close question did not show its buttons";
    }
    x.move_to(button->window, static_cast<int>(button->width / 2),
              static_cast<int>(button->height / 2));
    x.click(1, 50);
    return "";
}

}  // namespace portolan::e2e
