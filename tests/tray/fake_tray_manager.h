// A minimal system tray for tests: owns the tray selection and embeds icons that ask.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "platform/tray/wake_signal.h"

namespace portolan::test {

struct FakeTrayOptions {
    bool embed = true;         // false: takes dock requests and ignores them
    bool argb_visual = false;  // asks for icons in a 32-bit visual with alpha
};

// Runs on its own thread and display connection. Ending it closes its connection, which gives
// the embedded icons back to the root window as a real tray's exit does.
class FakeTrayManager {
  public:
    explicit FakeTrayManager(FakeTrayOptions options = {});
    ~FakeTrayManager();
    FakeTrayManager(const FakeTrayManager&) = delete;
    FakeTrayManager& operator=(const FakeTrayManager&) = delete;

    // The window the icons are embedded in.
    Window container() const noexcept { return container_; }
    int dock_requests() const noexcept { return dock_requests_.load(); }

  private:
    void run(std::promise<Window> ready);
    void serve(std::promise<Window>& ready);

    FakeTrayOptions options_;
    Window container_ = None;
    std::atomic<int> dock_requests_{0};
    platform::WakeSignal stop_;
    std::thread thread_;
};

}  // namespace portolan::test
