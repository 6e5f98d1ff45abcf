#include "platform/tray/wake_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <exception>

#include "core/errors.h"

namespace portolan::platform {

WakeSignal::WakeSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd_) {
        std::rethrow_exception(win_error("eventfd"));
    }
}

void WakeSignal::raise() noexcept {
    raised_.store(true);
    const std::uint64_t one = 1;
    // The counter is never read, so the descriptor stays readable; a full counter is readable too.
    [[maybe_unused]] const auto written = write(fd_.get(), &one, sizeof one);
}

bool WakeSignal::raised() const noexcept {
    return raised_.load();
}

}  // namespace portolan::platform
