// The tray icon behind a controller's tray handle; both windows hand this one out.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "control/tray_handle.h"
#include "ui/tray/tray_icon.h"

namespace portolan {

class TrayIconHandle final : public TrayHandle {
  public:
    TrayIconHandle(const std::string& tooltip, std::function<void()> restore_cb,
                   std::function<void()> exit_cb, const std::filesystem::path& icon)
        : icon_(tooltip, std::move(restore_cb), std::move(exit_cb), icon) {}
    bool start() override { return icon_.start(); }
    void stop() override { icon_.stop(); }

  private:
    TrayIcon icon_;
};

}  // namespace portolan
