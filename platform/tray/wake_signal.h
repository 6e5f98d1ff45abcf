// A one-way signal that a thread can wait for beside a file descriptor.
#pragma once

#include <atomic>

#include "core/unique_fd.h"

namespace portolan::platform {

// Once raised it stays raised. Its descriptor turns readable at that moment, so a thread that
// polls its X connection can poll this one beside it and wake at once.
class WakeSignal {
  public:
    WakeSignal();  // throws OSError when no event descriptor can be made
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void raise() noexcept;  // any thread
    bool raised() const noexcept;
    int fd() const noexcept { return fd_.get(); }

  private:
    UniqueFd fd_;
    std::atomic<bool> raised_{false};
};

}  // namespace portolan::platform
