// Closing the main window: the close question, hiding to the notification area and back, the
// orderly exit (final save, rows stopped, window destroyed) and what is left of it once the
// display is gone. The controller owns one and forwards the close button, the tray's messages
// and the program's exit to it. Everything runs on the UI thread.
#pragma once

#include <memory>

#include "control/common/tray_handle.h"
#include "control/main/close/close_context.h"

namespace portolan {

class CloseFlow {
  public:
    explicit CloseFlow(CloseContext& ctx) : ctx_(ctx) {}
    CloseFlow(const CloseFlow&) = delete;
    CloseFlow& operator=(const CloseFlow&) = delete;

    // The close button's handler: the close question, then hide or exit.
    void on_close();
    void minimize_to_tray();
    void restore_from_tray();
    // The orderly exit. When the save fails and `ask_when_unsaved` holds, the user is told and
    // may keep the program open.
    void exit_program(bool ask_when_unsaved);
    // Never fails.
    void shutdown_without_window() noexcept;
    // The exit has begun: a failed save is no longer shown in a box of its own.
    bool exiting() const { return exiting_; }

  private:
    CloseContext& ctx_;
    // The notification-area icon while the window is hidden to it, else none.
    std::unique_ptr<TrayHandle> tray_;
    bool exiting_ = false;
};

}  // namespace portolan
