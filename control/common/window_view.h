// The top-level window operations both windows' controllers ask of their window, on the UI
// thread.
#pragma once

#include <functional>
#include <memory>

#include "control/common/queue_message.h"
#include "control/common/tray_handle.h"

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

// The icon a window makes for the notification area, given what its double click and its "exit"
// entry do (both run on the tray's own thread); none on a window without one.
using MakeTrayIcon = std::function<std::unique_ptr<TrayHandle>(std::function<void()> restore,
                                                               std::function<void()> exit)>;

// Hides the window to the notification area: a new icon (kept in `tray`) whose callbacks only
// post to the window's queue, held weakly. False, and the window left on screen, when no icon
// docks: a hidden window with no icon could never be reached again.
template <class State>
bool hide_window_to_tray(std::unique_ptr<TrayHandle>& tray, WindowView& window,
                         const std::shared_ptr<State>& state, const MakeTrayIcon& make) {
    if (!tray) {
        std::weak_ptr<State> weak = state;
        std::unique_ptr<TrayHandle> icon = make(
            [weak] {
                if (auto s = weak.lock()) {
                    s->msg_queue.post(RestoreFromTrayMessage{});
                }
            },
            [weak] {
                if (auto s = weak.lock()) {
                    s->msg_queue.post(ExitFromTrayMessage{});
                }
            });
        if (!icon) {
            return false;
        }
        if (!icon->start()) {
            icon->stop();
            return false;
        }
        tray = std::move(icon);
    }
    window.withdraw();
    return true;
}

}  // namespace portolan
