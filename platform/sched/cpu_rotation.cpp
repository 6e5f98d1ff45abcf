/*
 * Hands out processor numbers in round-robin order and pins threads to them. The list is fixed at
 * construction and an atomic counter picks the place in it, so several threads may call next() at
 * once.
 */
#include "platform/sched/cpu_rotation.h"

#include <sched.h>

#include <algorithm>
#include <utility>

namespace portolan::platform {

namespace {

std::vector<int> allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        return cpus;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cpus.push_back(cpu);
        }
    }
    return cpus;
}

// The place in `cpus` of the processor the caller runs on now; 0 when it is not there.
std::size_t place_of_current(const std::vector<int>& cpus) {
    const auto it = std::find(cpus.begin(), cpus.end(), ::sched_getcpu());
    return it == cpus.end() ? 0 : static_cast<std::size_t>(it - cpus.begin());
}

}  // namespace

CpuRotation::CpuRotation() : cpus_(allowed_cpus()), turn_(place_of_current(cpus_)) {}

CpuRotation::CpuRotation(std::vector<int> cpus, std::size_t first)
    : cpus_(std::move(cpus)), turn_(first) {}

std::optional<int> CpuRotation::next() {
    if (cpus_.size() < 2) {
        return std::nullopt;
    }
    // With processors 2, 5 and 7 and a first place of 1, successive calls give 5, 7, 2, 5. Relaxed
    // order is enough because the counter guards no other data.
    return cpus_[turn_.fetch_add(1, std::memory_order_relaxed) % cpus_.size()];
}

bool bind_to_cpu(pthread_t thread, int cpu) {
    // CPU_SET is defined only for numbers inside the fixed-size set, so others are refused before
    // it.
    if (cpu < 0 || cpu >= CPU_SETSIZE) {
        return false;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return ::pthread_setaffinity_np(thread, sizeof set, &set) == 0;
}

}  // namespace portolan::platform
