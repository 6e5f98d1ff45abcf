// One-shot timers on the UI thread: Tk's "after" in the program, virtual time in tests.
#pragma once

#include <functional>
#include <string>

namespace portolan {

using TimerId = std::string;

class Scheduler {
  public:
    virtual ~Scheduler() = default;
    // Calls `fn` once on the UI thread after `delay_ms`; gives the timer's id.
    virtual TimerId after(int delay_ms, std::function<void()> fn) = 0;
    // Cancels a pending timer; may throw for an id that already fired (the caller ignores it).
    virtual void cancel(const TimerId& id) = 0;
};

}  // namespace portolan
