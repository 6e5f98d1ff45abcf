// What the kernel says about a running process, read from /proc: for the tests and benchmarks that
// hold a process's processor time, memory, threads and descriptors against a bound.
#pragma once

#include <sys/types.h>

#include <optional>

namespace portolan::testing {

struct ProcessStats {
    double cpu_sec = 0;  // user + system time so far
    double rss_mib = 0;  // resident memory
    int threads = 0;
    int workers = 0;       // threads of the program's worker pool (named "worker"), among `threads`
    int fds = 0;           // open descriptors
    long read_bytes = -1;  // what its reads returned so far; -1 when the kernel does not say
};

// None once the process is gone.
std::optional<ProcessStats> process_stats(pid_t pid);

}  // namespace portolan::testing
