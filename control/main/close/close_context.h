// What closing the main window may use of it: the view (and its window side), the rows and their
// sessions, the event log, hiding to the notification area, the final save, and the controller's
// teardown. The controller
// implements it; the close flow sees nothing else of it. Everything here is for the UI thread.
#pragma once

#include <memory>
#include <string>

#include "control/common/tray_handle.h"
#include "control/main/device_table.h"
#include "control/main/main_view.h"

namespace portolan {

class CloseContext {
  public:
    CloseContext() = default;
    CloseContext(const CloseContext&) = delete;
    CloseContext& operator=(const CloseContext&) = delete;

    virtual MainView& view() = 0;
    // The window side of the view (close question, tray icon), or null.
    virtual MainWindowView* window_view() const = 0;
    virtual DeviceTable& devices() = 0;
    // Hides the window behind a new icon kept in `tray` (none made while one is there), whose
    // callbacks only post to the window's queue; false, and the window left on screen, when no
    // icon docks.
    virtual bool hide_to_tray(std::unique_ptr<TrayHandle>& tray) = 0;
    virtual void log(const std::string& text) noexcept = 0;
    virtual bool closing() const = 0;
    // Writes config.json now; raises when it cannot.
    virtual void save_config() = 0;
    // Marks the window closing and cancels every pending timer.
    virtual void _cancel_after_callbacks() = 0;
    // Marks the window closing only: with the display gone no timer can be cancelled. Never
    // fails.
    virtual void mark_closing() noexcept = 0;
    // Teardown: closing, every row forgotten and its session stopped, the window destroyed.
    virtual void destroy() = 0;

  protected:
    ~CloseContext() = default;
};

}  // namespace portolan
