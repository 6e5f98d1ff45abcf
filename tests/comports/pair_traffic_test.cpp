// What the pair tool's pairs carry when one side has no program: like a cable whose far end does
// not listen, a pair drops what is sent toward a side that no program holds, so a program that
// opens a side reads only what was sent after its open; and the relay neither grows nor spins
// meanwhile.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "tests/comports/pair_tool.h"
#include "tests/comports/plain_port.h"
#include "tests/comports/platform_port.h"
#include "tests/comports/relay_usage.h"
#include "tests/comports/side_settings.h"
#include "tests/support/wait_until.h"
#include "tools/wt32sim/modbus_slave.h"

namespace portolan::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const LineSettings k8N1{"8N1", 9600, 8, 'N', 1};

// A Modbus RTU request: read two holding registers from `first`.
std::string request(unsigned first) {
    return wt32sim::with_crc(std::string{'\x01', '\x03', static_cast<char>(first >> 8),
                                         static_cast<char>(first), '\x00', '\x02'});
}

// Modbus requests, 4 KiB of them and a little more, to send over and over.
std::string requests_block() {
    std::string block;
    for (unsigned number = 0; block.size() < 4096; ++number) {
        block += request(number);
    }
    return block;
}

// A Modbus master polls COM20 while COM21, the internal side, has no program (its row stopped, its
// device session down); then Portolan's bridge or another program opens COM21. It must read
// nothing of what came before its open: the next request, and only that, arrives.
TEST_F(PairTool, NothingSentTowardASideThatNoProgramHoldsArrivesAfterItsOpen) {
    struct Case {
        const char* name;
        int rounds;          // of programs on COM20 that open it, write until full and close
        bool internal_held;  // meanwhile a program holds COM21 and reads nothing, then closes
        bool purge;          // the next program on COM21 purges at its open, as the bridge does
    };
    const Case cases[] = {
        {"one program keeps writing", 0, false, true},
        {"programs open, write until full and close, round after round", 40, false, true},
        {"the program on the other side reads nothing and closes", 40, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(install("COM20", "COM21").returncode, 0);
        const pid_t relay = relay_pid();
        ASSERT_GT(relay, 0);
        std::unique_ptr<Port> internal;
        if (c.internal_held) {
            internal = std::make_unique<Port>("COM21", k8N1);
            ASSERT_EQ(internal->error(), 0);
        }
        std::unique_ptr<Port> user;
        if (c.rounds == 0) {
            const long before_open = bytes_read(relay);
            user = std::make_unique<Port>("COM20", k8N1);
            ASSERT_EQ(user->error(), 0);
            // The relay took note of the open; from then on it reads all the side sends.
            ASSERT_TRUE(wait_until([&] { return bytes_read(relay) > before_open; }));
            const long before = bytes_read(relay);
            const std::size_t sent = write_until_full(*user, 100 * 1024, requests_block());
            // Nothing is still on its way when the other side opens.
            ASSERT_TRUE(
                wait_until([&] { return bytes_read(relay) >= before + static_cast<long>(sent); }));
        }
        long first_round_memory = 0;
        for (int round = 1; round <= c.rounds; ++round) {
            {
                Port writer("COM20", k8N1);
                ASSERT_EQ(writer.error(), 0);
                write_until_full(writer, 128 * 1024, requests_block());
            }
            ASSERT_TRUE(wait_until([] { return side_idle("COM20"); })) << "round " << round;
            if (round == 1) {
                first_round_memory = resident_kib(relay);
            }
        }
        if (c.rounds > 1) {
            const long growth = resident_kib(relay) - first_round_memory;
            EXPECT_LT(growth, 256) << "KiB the relay grew by over " << c.rounds << " rounds";
        }
        if (internal) {
            internal.reset();
            ASSERT_TRUE(wait_until([] { return side_idle("COM21"); }));
        }

        std::unique_ptr<LinePort> next;
        if (c.purge) {
            next = std::make_unique<PlatformPort>("COM21", k8N1);
        } else {
            next = std::make_unique<Port>("COM21", k8N1);
        }
        ASSERT_EQ(next->error(), 0);
        if (!user) {
            user = std::make_unique<Port>("COM20", k8N1);
            ASSERT_EQ(user->error(), 0);
        }
        const std::string fresh = request(0xBEEF);
        ASSERT_TRUE(user->write_all(fresh));
        EXPECT_EQ(next->read_exactly(fresh.size()), fresh);

        next.reset();
        user.reset();
        EXPECT_EQ(run_setupc(tool, {"remove", "0"}, 30).returncode, 0);
    }
}

// Processor time of the relay, in clock ticks (100 a second), over about a second while
// `activity` runs now and then. A relay that waits uses a tick or so; one that spins, a whole core.
long ticks_over(pid_t relay, const std::function<void()>& activity) {
    const long before = cpu_ticks(relay);
    const auto end = Clock::now() + 1s;
    while (Clock::now() < end) {
        activity();
        std::this_thread::sleep_for(5ms);  // the pace of the activity, not a wait for anything
    }
    const long after = cpu_ticks(relay);
    return before < 0 || after < 0 ? std::numeric_limits<long>::max() : after - before;
}

TEST_F(PairTool, TheRelayWaitsWhileNothingCanMove) {
    constexpr long kMaxTicks = 25;
    ASSERT_EQ(install("COM20", "COM21").returncode, 0);
    const pid_t relay = relay_pid();
    ASSERT_GT(relay, 0);
    const auto nothing = [] {};
    {
        Port user("COM20", k8N1);
        Port internal("COM21", k8N1);
        ASSERT_NO_FATAL_FAILURE(expect_both_ways(user, internal));
    }
    ASSERT_TRUE(wait_until([] { return side_idle("COM20") && side_idle("COM21"); }));
    EXPECT_LE(ticks_over(relay, nothing), kMaxTicks) << "after each side was opened and closed";

    const std::string requests = request(1) + request(2) + request(3) + request(4);
    {
        // The device keeps talking while the user's program is closed.
        Port internal("COM21", k8N1);
        ASSERT_EQ(internal.error(), 0);
        const auto talk = [&] { (void)::write(internal.fd(), requests.data(), requests.size()); };
        EXPECT_LE(ticks_over(relay, talk), kMaxTicks) << "while the other side has no program";

        // The user's program holds its side and reads nothing: the pair fills up.
        Port user("COM20", k8N1);
        ASSERT_EQ(user.error(), 0);
        write_until_full(internal, 1024 * 1024, requests_block());
        EXPECT_LE(ticks_over(relay, talk), kMaxTicks) << "while the pair is full";
    }
}

}  // namespace
}  // namespace portolan::testing
