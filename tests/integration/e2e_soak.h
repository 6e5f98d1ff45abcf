// A long run of the real program over many rows: every row polled now and then from its user
// side while, at a fixed period, one random device reboots, drops its client or loses power. At
// the end every row must be connected and answering again, and the program's threads, open
// descriptors and resident memory must be where they were once it had settled. Shared by the
// end-to-end benchmark (100 rows, minutes) and the short form in the test suite.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "tests/integration/e2e_rig.h"
#include "tests/support/test_host.h"

namespace portolan::e2e {

struct SoakOptions {
    int rows = 100;
    std::chrono::seconds length{600};
    // When the reference figures are taken (the program has settled: its worker threads made,
    // its allocator warmed).
    std::chrono::seconds reference_after{60};
    std::chrono::seconds fault_every{20};
    // How long after its device's fault a row may fail its polls.
    std::chrono::seconds recovery{15};
    // Device i listens on `subnet` + (i + 1); its pair is COM(first_com + 2i) / COM(... + 1).
    std::string subnet = testing::test_subnet();
    int first_com = 20;
    unsigned seed = 1;
    // Progress lines (one per fault and per phase); none when empty.
    std::function<void(const std::string&)> note;
};

struct SoakFigures {
    int rows = 0;
    int answering_at_end = 0;  // connected to its device and a transaction came back
    std::size_t faults = 0;
    std::size_t polls = 0;
    std::size_t failed_polls = 0;
    // Failures of a row that had no fault of its own device within `recovery` before.
    std::size_t failed_polls_after_recovery = 0;
    ProcessStats reference;
    ProcessStats end;
    // Threads apart from the worker pool, which grows to the most checks and starts running at
    // once and gives a thread back after minutes without work (bounded by the pool itself).
    int threads_growth() const {
        return (end.threads - end.workers) - (reference.threads - reference.workers);
    }
    int fds_growth() const { return end.fds - reference.fds; }
    double rss_growth_mib() const { return end.rss_mib - reference.rss_mib; }
};

// Throws std::runtime_error when the plant cannot be set up (a device that cannot take port 80,
// a pair the pair tool does not make, rows that never connect, the program ending).
SoakFigures run_soak(const std::string& program, const SoakOptions& options);

}  // namespace portolan::e2e
