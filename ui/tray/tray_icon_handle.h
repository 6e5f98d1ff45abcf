// The tray icon behind a controller's tray handle; both windows hand this one out.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "control/common/tray_handle.h"
#include "ui/tray/tray_icon.h"

namespace portolan {

class TrayIconHandle final : public TrayHandle {
  public:
    // `unavailable_cb`, when given, runs on the caller's thread each time start() finds no tray
    // to take the icon: the window that stays shown tells the user why.
    TrayIconHandle(const std::string& tooltip, std::function<void()> restore_cb,
                   std::function<void()> exit_cb, const std::filesystem::path& icon,
                   std::function<void()> unavailable_cb = {})
        : icon_(tooltip, std::move(restore_cb), std::move(exit_cb), icon),
          unavailable_cb_(std::move(unavailable_cb)) {}
    bool start() override {
        const bool shown = icon_.start();
        if (!shown && unavailable_cb_) {
            unavailable_cb_();
        }
        return shown;
    }
    void stop() override { icon_.stop(); }

  private:
    TrayIcon icon_;
    std::function<void()> unavailable_cb_;
};

}  // namespace portolan
