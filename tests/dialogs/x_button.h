// Presses or releases a real mouse button on the test's display (XTest), kept apart from the test
// sources because Xlib's macros clash with GoogleTest's names.
#pragma once

namespace portolan::test {

// Moves the pointer to x,y of the screen and presses button 1, or releases it. Returns false when
// the display or XTest is not there.
bool press_button_at(int x, int y);
bool release_button();

}  // namespace portolan::test
