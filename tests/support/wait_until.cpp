/*
 * Polls the condition on the calling thread, sleeping `step` between checks; the steady clock
 * keeps the deadline clear of changes to the system time.
 */
#include "tests/support/wait_until.h"

#include <thread>

namespace portolan::testing {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds step) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return done();
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace portolan::testing
