/*
 * Keeps a per-thread count of held leaf locks, raised and lowered by LeafLockGuard, so that a
 * forbidden call is caught on the thread that makes it.
 */
#include "control/common/lock_discipline.h"

#include <cstdio>
#include <cstdlib>

namespace portolan {

namespace {
// Being thread-local it needs no lock of its own, and holds by other threads do not count.
thread_local int held_count = 0;
}  // namespace

int leaf_lock_depth() noexcept {
    return held_count;
}

void require_leaf_lock_free([[maybe_unused]] const char* what) noexcept {
#ifdef PORTOLAN_CHECK_LEAF_LOCK
    if (held_count > 0) {
        std::fprintf(stderr, "leaf lock held during %s\n", what);
        std::abort();
    }
#endif
}

LeafLockGuard::LeafLockGuard(LeafMutex& mutex) : mutex_(mutex) {
    mutex_.lock();
    ++held_count;
}

LeafLockGuard::~LeafLockGuard() {
    --held_count;
    mutex_.unlock();
}

}  // namespace portolan
