// The window lock is a leaf: while a thread holds it, that thread must not post, log, call into a
// session, show a dialog or start a thread, because each of those can take other locks or wait for
// another thread that wants the window lock. The guard below counts, per thread, how often the
// lock is held; the calls that must stay outside it check the count in debug and sanitizer builds
// and abort with the offending call's name, so a violation shows up in the first test that makes
// it.
#pragma once

#include <mutex>

namespace portolan {

#if !defined(NDEBUG) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define PORTOLAN_CHECK_LEAF_LOCK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define PORTOLAN_CHECK_LEAF_LOCK 1
#endif
#endif

// Whether this build checks the leaf rule.
constexpr bool leaf_lock_checked() {
#ifdef PORTOLAN_CHECK_LEAF_LOCK
    return true;
#else
    return false;
#endif
}

// How often the calling thread holds a window lock right now.
int window_lock_depth() noexcept;

// Aborts with `what` when the calling thread holds a window lock (checked builds only).
void require_window_lock_free(const char* what) noexcept;

// Holds the window's re-entrant lock and keeps the per-thread count.
class WindowLockGuard {
  public:
    explicit WindowLockGuard(std::recursive_mutex& mutex);
    ~WindowLockGuard();
    WindowLockGuard(const WindowLockGuard&) = delete;
    WindowLockGuard& operator=(const WindowLockGuard&) = delete;

  private:
    std::lock_guard<std::recursive_mutex> lock_;
};

}  // namespace portolan
