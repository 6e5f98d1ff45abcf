// Waiting in tests for something another thread or process brings about, with a deadline.
#pragma once

#include <chrono>
#include <functional>

namespace portolan::testing {

// Checks `done` until it holds or `limit` has passed; true when it held. It is checked once more
// at the deadline, so a condition met just in time still counts.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(5),
                std::chrono::milliseconds step = std::chrono::milliseconds(5));

}  // namespace portolan::testing
