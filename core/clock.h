// The monotonic clock: seconds with fractions on steady_clock, the time base of every "how long
// ago" in the program (status throttling, last traffic, check ages, timer deadlines).
//
// Code that measures time takes a Clock so that tests can drive time instead of sleeping.
#pragma once

#include <atomic>
#include <memory>

namespace portolan {

class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds since an arbitrary fixed point; never goes back.
    virtual double now() const = 0;
};

// Seconds on steady_clock.
double monotonic_seconds();

// The real clock (steady_clock); shared, stateless, never null.
std::shared_ptr<const Clock> system_clock();

// A clock that stands still until told to move: for tests and simulations.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(double start = 1000.0) : now_(start) {}
    double now() const override { return now_.load(); }
    void advance(double seconds) { now_.store(now_.load() + seconds); }
    void set(double seconds) { now_.store(seconds); }

  private:
    std::atomic<double> now_;
};

}  // namespace portolan
