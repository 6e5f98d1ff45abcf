// The device table's lock (see device_table.h) is a leaf: while a thread holds it,
// that thread must not post, log, call into a session, show a dialog or start a thread, because
// each of those can take other locks or wait for another thread that wants that lock. The
// guard below counts, per thread, how often the lock is held; the calls that must stay outside it
// check the count in debug and sanitizer builds and abort with the offending call's name, so a
// violation shows up in the first test that makes it.
#pragma once

#include <mutex>

#include "control/common/thread_annotations.h"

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

// How often the calling thread holds the leaf lock right now.
int leaf_lock_depth() noexcept;

// Aborts with `what` when the calling thread holds the leaf lock (checked builds only).
void require_leaf_lock_free(const char* what) noexcept;

// The leaf lock as Clang's analysis sees it (libstdc++'s mutexes carry no annotations). It is
// not re-entrant: its owner's methods never nest.
class CAPABILITY("mutex") LeafMutex {
  public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

  private:
    std::mutex mutex_;
};

// Holds the leaf lock for its scope and keeps the per-thread count.
class SCOPED_CAPABILITY LeafLockGuard {
  public:
    explicit LeafLockGuard(LeafMutex& mutex) ACQUIRE(mutex);
    ~LeafLockGuard() RELEASE();
    LeafLockGuard(const LeafLockGuard&) = delete;
    LeafLockGuard& operator=(const LeafLockGuard&) = delete;

  private:
    LeafMutex& mutex_;
};

}  // namespace portolan
