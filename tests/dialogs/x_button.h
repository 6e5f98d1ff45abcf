// Presses or releases a real mouse button, or presses a key, on the test's display (XTest), and
// asks whether a window manager runs there; kept apart from the test sources because Xlib's
// macros clash with GoogleTest's names.
#pragma once

namespace portolan::test {

// Moves the pointer to x,y of the screen and presses button 1, or releases it. Returns false when
// the display or XTest is not there.
bool press_button_at(int x, int y);
bool release_button();

// Presses and releases the key of `keysym` (an X keysym name such as "Return"); it goes to the
// window that holds the input focus. Returns false when the display, XTest or the key is not there.
bool press_key(const char* keysym);

// Whether a window manager owns the screen's manager selection (it has started and frames the
// windows mapped from now on).
bool window_manager_running();

}  // namespace portolan::test
