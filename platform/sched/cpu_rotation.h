// Processor placement for threads that hand work to each other.
//
// Two threads that wake each other in turn answer fastest on one processor: a thread woken on
// the processor it last ran on, which has gone idle meanwhile, first waits for that processor to
// wake up (tens of microseconds on a virtual machine, on every hand-off). A rotation gives each
// such group its own processor in turn, so groups spread over every processor the process may
// use while the threads of one group stay together.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

namespace portolan::platform {

class CpuRotation {
  public:
    // The processors this process may run on now, starting from the one the caller runs on, so
    // that two processes (or two test programs side by side) do not both begin with the first.
    CpuRotation();
    // `cpus` in this order, starting from `first` (an index into `cpus`).
    explicit CpuRotation(std::vector<int> cpus, std::size_t first = 0);
    CpuRotation(const CpuRotation&) = delete;
    CpuRotation& operator=(const CpuRotation&) = delete;

    // The next processor in turn; none when there is no choice to make (a single processor, or
    // the set could not be read), so threads are left where the system puts them.
    std::optional<int> next();

  private:
    const std::vector<int> cpus_;  // before turn_: the default constructor reads it for turn_
    std::atomic<std::size_t> turn_;
};

// Keeps `thread` on processor `cpu`. False when the system refuses (the processor went offline
// or is no longer allowed); the thread then runs wherever the system puts it.
bool bind_to_cpu(pthread_t thread, int cpu);

}  // namespace portolan::platform
