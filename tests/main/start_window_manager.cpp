#include "tests/main/start_window_manager.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/dialogs/x_button.h"
#include "tests/support/wait_until.h"

namespace portolan::test {

void start_window_manager(tk::Interp& tk, WindowManager& wm) {
    // Shown only once the window manager runs: a window mapped while it is still starting may
    // never be framed.
    tk.call({"wm", "withdraw", "."});
    if (!wm.start()) {
        GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
    }
    ASSERT_TRUE(portolan::testing::wait_until([] { return window_manager_running(); },
                                              std::chrono::seconds(10)))
        << "openbox did not take the screen";
}

}  // namespace portolan::test
