/*
 * Gives one thread its own X connection, a wait that a WakeSignal can end, and a way to learn of
 * protocol errors after the fact. The constructor installs a process-wide error handler once and
 * lists the connection in a thread-local slot; the handler counts errors of listed connections and
 * passes the rest on. sync_failed reads and resets that count. Because the slots belong to the
 * thread, an XDisplay has to be created, used and destroyed on the same one.
 */
#include "platform/tray/x_display.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "core/errors.h"

namespace portolan::platform {
namespace {

// Each XDisplay lives on one thread and its errors are reported on that thread, so the handler
// finds the connections it guards, and the place to count errors, in thread-local slots.
thread_local std::vector<Display*> tls_displays;
// One count for the thread, not one per connection.
thread_local int tls_errors = 0;

// Atomic because the handler may run on a different thread from the one that installed it.
std::atomic<XErrorHandler> previous_handler{nullptr};

int trap_error(Display* display, XErrorEvent* event) {
    if (std::find(tls_displays.begin(), tls_displays.end(), display) != tls_displays.end()) {
        ++tls_errors;
        return 0;
    }
    const XErrorHandler previous = previous_handler.load();
    return previous != nullptr ? previous(display, event) : 0;
}

// A second installation would get trap_error back as the previous handler, and an error of an
// unlisted connection would then recurse without end.
void install_trap() {
    static std::once_flag once;
    std::call_once(once, [] { previous_handler.store(XSetErrorHandler(trap_error)); });
}

}  // namespace

XDisplay::XDisplay() {
    install_trap();
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        throw OSError("cannot open the X display");
    }
    tls_displays.push_back(display_);
}

XDisplay::~XDisplay() {
    // Closing still syncs with the server and can deliver late errors, so the connection stays
    // listed until that is done.
    XCloseDisplay(display_);
    std::erase(tls_displays, display_);
}

int XDisplay::screen() const noexcept {
    return DefaultScreen(display_);
}

Window XDisplay::root() const noexcept {
    return RootWindow(display_, screen());
}

Atom XDisplay::atom(const char* name) const {
    return XInternAtom(display_, name, False);
}

// Each pass checks stop first, then events, then the deadline, so a raised stop wins over a full
// queue. poll only ends the sleep; the next pass finds out why.
XDisplay::Wake XDisplay::wait(const WakeSignal& stop,
                              std::optional<Clock::time_point> deadline) const {
    for (;;) {
        if (stop.raised()) {
            return Wake::stopped;
        }
        // XPending also flushes the output and sees events Xlib has already read from the socket,
        // which poll alone would miss.
        if (XPending(display_) > 0) {
            return Wake::event;
        }
        int timeout_ms = -1;
        if (deadline) {
            // Rounding up turns 0.4 ms into 1 ms; rounding down would give 0 and report the
            // timeout early.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) {
                return Wake::timeout;
            }
            // The cap keeps the value within an int. A deadline 150 s away simply takes sleeps of
            // 60, 60 and 30 s.
            timeout_ms = static_cast<int>(std::min<long long>(left.count(), 60'000));
        }
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        if (poll(fds, 2, timeout_ms) < 0 && errno != EINTR) {
            return Wake::stopped;
        }
    }
}

bool XDisplay::sync_failed() {
    // After this round trip, the errors of all earlier requests have passed through trap_error.
    // False keeps queued events for wait.
    XSync(display_, False);
    const bool failed = tls_errors > 0;
    tls_errors = 0;
    return failed;
}

std::optional<XPoint> XDisplay::pointer() const {
    Window root_back = None;
    Window child = None;
    int x = 0;
    int y = 0;
    int wx = 0;
    int wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display_, root(), &root_back, &child, &x, &y, &wx, &wy, &mask)) {
        return std::nullopt;
    }
    return XPoint{static_cast<short>(x), static_cast<short>(y)};
}

void XDisplay::mark_popup(Window window, const char* type_name) const {
    const Atom type = atom(type_name);
    // Xlib takes format 32 data as an array of longs, which is the size of an Atom, even where a
    // long has 64 bits.
    XChangeProperty(display_, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    set_program_class(window);
}

void XDisplay::set_program_class(Window window, const char* res_class) const {
    XClassHint hint{const_cast<char*>("portolan"), const_cast<char*>(res_class)};
    XSetClassHint(display_, window, &hint);
}

unsigned long XDisplay::pixel(std::uint32_t rgb) const {
    XColor colour{};
    // Multiplying by 0x101 spreads 8 bits over the 16 that X expects: 0xff becomes 0xffff and 0x80
    // becomes 0x8080.
    colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xff) * 0x101);
    colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xff) * 0x101);
    colour.blue = static_cast<unsigned short>((rgb & 0xff) * 0x101);
    colour.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(display_, DefaultColormap(display_, screen()), &colour) == 0) {
        return BlackPixel(display_, screen());
    }
    return colour.pixel;
}

}  // namespace portolan::platform
