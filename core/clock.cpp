/*
 * Turns steady_clock readings into fractional seconds and offers them through one shared Clock
 * object.
 */
#include "core/clock.h"

#include <chrono>

namespace portolan {

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {
class SteadyClock final : public Clock {
  public:
    double now() const override { return monotonic_seconds(); }
};
}  // namespace

std::shared_ptr<const Clock> system_clock() {
    // Built once, on the first call, even when several threads race.
    static const auto clock = std::make_shared<const SteadyClock>();
    return clock;
}

}  // namespace portolan
