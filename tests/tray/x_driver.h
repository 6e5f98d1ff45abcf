// The test's own hands and eyes on the display: real input through XTest, window lookups.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/tray/x_display.h"

namespace portolan::test {

class XDriver {
  public:
    XDriver();  // connects to $DISPLAY; throws when XTest is missing

    Display* get() const noexcept { return display_.get(); }
    Window root() const noexcept { return display_.root(); }

    std::vector<Window> children(Window parent);
    // Mapped top-level windows of the popup kind named (e.g. "_NET_WM_WINDOW_TYPE_POPUP_MENU").
    std::vector<Window> popups(const char* type);
    // Top-level windows whose class is the program's ("portolan"), mapped or not.
    int program_windows();
    bool viewable(Window window);
    // Window size, or 0x0 when it is gone.
    std::pair<int, int> size(Window window);
    // The pixel value at x,y of a window, or nothing when it cannot be read.
    std::optional<unsigned long> pixel(Window window, int x, int y);

    // Moves the pointer to x,y inside `window`.
    void move_to(Window window, int x, int y);
    // Presses and releases a button; the press waits `delay_ms` on the server first.
    void click(unsigned button, unsigned long delay_ms = 0);
    void key(unsigned long keysym);
    // Clicks, then takes the pointer before any other client can answer the click (the server is
    // held meanwhile), as a panel busy with its own click would. False when the pointer could not
    // be had.
    bool click_and_grab(unsigned button);
    void ungrab();

  private:
    platform::XDisplay display_;
};

// Threads of this process named "portolan_tray".
int tray_threads();

}  // namespace portolan::test
