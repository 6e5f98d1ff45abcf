// The soak in short: twenty rows on twenty simulated devices for a minute, polled from their user
// sides while a random device reboots, drops its client or loses power every 20 s. Every row must
// answer again, no row may fail beyond its own device's recovery, and the program's threads,
// descriptors and memory must be where they were once it had settled.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/integration/e2e_soak.h"
#include "tests/support/xvfb_server.h"
#include "tools/wt32sim/wt32_sim.h"

namespace portolan::e2e {
namespace {

using namespace std::chrono_literals;

// What may come and go without being growth: a descriptor of a check in flight, the allocator's
// pools. Threads are counted apart from the worker pool (which keeps threads for the next checks
// and bounds itself), and those must not grow at all.
constexpr int kThreadMargin = 0;
constexpr int kFdMargin = 4;
constexpr double kRssMarginMib = 8.0;

TEST(EndToEndSoak, NothingGrowsAndEveryRowRecovers) {
    const std::string program = portolan_program();
    if (program.empty()) {
        GTEST_SKIP() << "the portolan program is not built (" << PORTOLAN_PROGRAM_PATH << ")";
    }
    {
        wt32sim::SimOptions probe;
        probe.host = testing::test_host(250);
        if (wt32sim::WT32Sim(probe).http_port() != 80) {
            GTEST_SKIP() << "port 80 of the loopback devices cannot be opened here (it needs root "
                            "or CAP_NET_BIND_SERVICE)";
        }
    }
    test::XvfbServer xvfb;
    SoakOptions o;
    o.rows = 20;
    o.length = 60s;
    // The reference is due two seconds after the first fault, a power cut (as the seed has it),
    // while that row is still coming back: it must wait for the row, or its return is growth.
    o.reference_after = 22s;
    o.note = [](const std::string& line) { std::printf("soak: %s\n", line.c_str()); };
    const SoakFigures f = run_soak(program, o);

    std::printf(
        "soak: %zu polls, %zu failed, %zu faults; threads %d -> %d (pool %d -> %d), "
        "descriptors %d -> %d, %.1f -> %.1f MiB\n",
        f.polls, f.failed_polls, f.faults, f.reference.threads, f.end.threads, f.reference.workers,
        f.end.workers, f.reference.fds, f.end.fds, f.reference.rss_mib, f.end.rss_mib);
    EXPECT_EQ(f.answering_at_end, f.rows);
    EXPECT_GE(f.faults, 2u);
    EXPECT_EQ(f.failed_polls_after_recovery, 0u);
    EXPECT_LE(f.threads_growth(), kThreadMargin);
    EXPECT_LE(f.fds_growth(), kFdMargin);
    EXPECT_LE(f.rss_growth_mib(), kRssMarginMib);
}

}  // namespace
}  // namespace portolan::e2e
