// A decorating window manager (openbox) on the test's display, for the tests where the frame, its
// title bar and the window manager's placement matter.
#pragma once

#include <sys/types.h>

namespace portolan::test {

class WindowManager {
  public:
    WindowManager() = default;
    // Stops the window manager and waits for it.
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Starts openbox; false when it is not installed. It frames the windows mapped once
    // window_manager_running() (tests/dialogs/x_button.h) holds.
    bool start();

  private:
    pid_t pid_ = -1;
};

}  // namespace portolan::test
