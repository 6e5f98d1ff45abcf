// The start-up of a decorating window manager (openbox) under a test's main window, for the tests
// where the frame, its title bar and the window manager's placement matter.
#pragma once

#include "tests/main/window_manager.h"
#include "ui/tk/interp.h"

namespace portolan::test {

// Withdraws the main window ".", starts `wm` and waits until it has taken the screen; the caller
// shows the window afterwards. Skips the calling test when openbox is not installed, and fails it
// fatally when openbox does not take the screen within 10 s: the caller returns on
// IsSkipped() || HasFatalFailure().
void start_window_manager(tk::Interp& tk, WindowManager& wm);

}  // namespace portolan::test
