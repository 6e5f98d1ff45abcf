// The top-level window operations both windows' controllers ask of their window, on the UI
// thread.
#pragma once

#include <functional>
#include <memory>

#include "control/tray_handle.h"

namespace portolan {

class WindowView {
  public:
    virtual ~WindowView() = default;
    virtual void withdraw() = 0;
    virtual void deiconify() = 0;
    virtual void lift() = 0;
    virtual void focus_force() = 0;
    virtual void destroy_window() = 0;
    // The window manager's close request calls `handler`.
    virtual void bind_close_request(std::function<void()> handler) = 0;
};

// Back from the notification area: the icon (if any) is removed first, then the window is shown
// and brought to the front with the focus.
void restore_window_from_tray(std::unique_ptr<TrayHandle>& tray, WindowView& window);

}  // namespace portolan
