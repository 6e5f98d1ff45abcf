// A flag that threads can set, test and wait for: the stop signal of a bridge session and the
// cancel signal of a start request.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace portolan {

class Event {
  public:
    void set() {
        {
            std::lock_guard lock(mutex_);
            flag_.store(true, std::memory_order_release);
        }
        cv_.notify_all();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        flag_.store(false, std::memory_order_release);
    }
    bool is_set() const { return flag_.load(std::memory_order_acquire); }
    // Waits until the flag is set or `timeout_sec` has passed; returns the flag.
    bool wait(double timeout_sec) const {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::duration<double>(timeout_sec),
                            [this] { return is_set(); });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::atomic<bool> flag_{false};
};

}  // namespace portolan
