// What a relay process has used so far, for the tests that hold it against a bound.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cmath>

#include "tests/support/process_stats.h"

namespace portolan::testing {

// Processor time in clock ticks (user and system); -1 once the process is gone.
inline long cpu_ticks(pid_t pid) {
    const auto stats = process_stats(pid);
    return stats ? std::lround(stats->cpu_sec * static_cast<double>(::sysconf(_SC_CLK_TCK))) : -1;
}

// Resident memory in KiB; -1 once the process is gone.
inline long resident_kib(pid_t pid) {
    const auto stats = process_stats(pid);
    return stats ? std::lround(stats->rss_mib * 1024) : -1;
}

// The bytes its reads returned; -1 once the process is gone.
inline long bytes_read(pid_t pid) {
    const auto stats = process_stats(pid);
    return stats ? stats->read_bytes : -1;
}

}  // namespace portolan::testing
