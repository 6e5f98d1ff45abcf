// Closing the program the way a user does: the window manager's close request on the main window,
// then "Закрыть программу" in the question that follows, clicked with the pointer.
#pragma once

#include <chrono>
#include <string>

namespace portolan::e2e {

// Sends the close request to the program's main window (titled `title`) on $DISPLAY and clicks
// the exit button of the close question. Gives "" when done, else what went wrong.
std::string close_through_window(const std::string& title, std::chrono::milliseconds limit);

}  // namespace portolan::e2e
