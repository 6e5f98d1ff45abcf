// A one-way signal that a thread can wait for beside a file descriptor.
#pragma once

#include <atomic>

namespace portolan::platform {

// Once raised it stays raised. Its descriptor turns readable at that moment, so a thread that
// polls its X connection can poll this one beside it and wake at once.
class WakeSignal {
  public:
    WakeSignal();  // throws OSError when no event descriptor can be made
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void raise() noexcept;  // any thread
    bool raised() const noexcept;
    int fd() const noexcept { return fd_; }

  private:
    int fd_ = -1;
    std::atomic<bool> raised_{false};
};

}  // namespace portolan::platform
