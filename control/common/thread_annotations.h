// Clang's thread-safety attributes: data carry the lock that guards them and functions the locks
// they need, so a Clang build with -Wthread-safety refuses a change made outside its lock. Other
// compilers see nothing.
#pragma once

#if defined(__clang__)
#define PORTOLAN_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define PORTOLAN_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) PORTOLAN_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY PORTOLAN_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) PORTOLAN_THREAD_ATTRIBUTE(guarded_by(x))
#define REQUIRES(...) PORTOLAN_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) PORTOLAN_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) PORTOLAN_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) PORTOLAN_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
