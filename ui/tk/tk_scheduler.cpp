/*
 * Turns the interpreter's numeric timer ids into the scheduler's text ids, and back for
 * cancelling.
 */
#include "ui/tk/tk_scheduler.h"

#include <charconv>

namespace portolan {

TimerId TkScheduler::after(int delay_ms, std::function<void()> fn) {
    return std::to_string(tk_.after(delay_ms, std::move(fn)));
}

void TkScheduler::cancel(const TimerId& id) {
    tk::TimerId number = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), number);
    // The whole text must be a number; "12x" or an empty id is ignored.
    if (error == std::errc() && end == id.data() + id.size()) {
        tk_.after_cancel(number);
    }
}

}  // namespace portolan
