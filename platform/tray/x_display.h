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

    // The pointer's position on the root window, or nothing when it cannot be read.
    std::optional<XPoint> pointer() const;

    // Gives a window the program's name "portolan" and a class, "Portolan" unless told.
    void set_program_class(Window window, const char* res_class = "Portolan") const;

    // Names a window as the program's (its class) and as a popup of the given kind (e.g.
    // "_NET_WM_WINDOW_TYPE_POPUP_MENU"), as desktop tools expect of override-redirect windows.
    void mark_popup(Window window, const char* type_name) const;

    // A pixel of the default colormap for 0xRRGGBB (black when the colour cannot be had).
    unsigned long pixel(std::uint32_t rgb) const;

  private:
    Display* display_ = nullptr;
};

}  // namespace portolan::platform
