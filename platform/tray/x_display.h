// One X display connection owned by one thread, with the waits and errors that thread needs.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/tray/wake_signal.h"

namespace portolan::platform {

// Opens its own connection to $DISPLAY. Only the thread that made it uses it. Protocol errors on
// this connection (a peer's window that vanished under a request) are collected here instead of
// reaching the process-wide Xlib handler, whose default ends the program; errors of any other
// connection still go to the handler that was in place before.
class XDisplay {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Wake { event, stopped, timeout };

    XDisplay();  // throws OSError when no display can be opened
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    Display* get() const noexcept { return display_; }
    int screen() const noexcept;
    Window root() const noexcept;
    Atom atom(const char* name) const;

    // Waits until an event is queued, `stop` is raised or `deadline` passes (none: no limit).
    Wake wait(const WakeSignal& stop, std::optional<Clock::time_point> deadline) const;

    // Sends every request, waits for the server, and tells whether any protocol error arrived
    // since the last call.
    bool sync_failed();

    // A pixel of the default colormap for 0xRRGGBB (black when the colour cannot be had).
    unsigned long pixel(std::uint32_t rgb) const;

  private:
    Display* display_ = nullptr;
};

}  // namespace portolan::platform
