// The line settings on the pair tool's pairs: a side opens again at any settings, as on a driver
// pair, whether Portolan's serial layer or a user's program opens it; a side that no program holds
// any more gets idle settings back, and one that a program holds keeps that program's settings.
#include <termios.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process/process.h"
#include "platform/serial/comm.h"
#include "tests/comports/pair_tool.h"
#include "tests/comports/plain_port.h"
#include "tests/comports/platform_port.h"
#include "tests/comports/side_settings.h"
#include "tests/support/python_with.h"

namespace portolan::testing {
namespace {

using namespace std::chrono_literals;

// 8E1 first: on a fresh pair, still at the terminal's first speed (38400), that is the request
// that would change nothing but the parity.
const LineSettings kLines[] = {
    {"8E1", 38400, 8, 'E', 1}, {"8N1", 38400, 8, 'N', 1}, {"8O1", 38400, 8, 'O', 1},
    {"7E1", 38400, 7, 'E', 1}, {"8N2", 38400, 8, 'N', 2},
};

// Portolan's serial layer opens a side at once, whatever the relay has done yet; the plain way
// is a user's program.
std::unique_ptr<LinePort> open_side(const std::string& name, const LineSettings& line,
                                    bool platform) {
    if (platform) {
        return std::make_unique<PlatformPort>(name, line);
    }
    return std::make_unique<Port>(name, line);
}

TEST_F(PairTool, EachSideOpensAgainAtAnyLineSettings) {
    ASSERT_EQ(install("COM20", "COM21").returncode, 0);
    for (const LineSettings& line : kLines) {
        for (const bool platform : {false, true}) {
            for (int round = 1; round <= 3; ++round) {
                SCOPED_TRACE(std::string(line.name) + (platform ? " serial layer" : " plain") +
                             ", open " + std::to_string(round));
                if (!platform) {
                    // A program of the user's has no such help: it opens once the relay has seen
                    // the last close and made the sides idle (or fails below, at its own open).
                    ASSERT_TRUE(
                        wait_until([] { return side_idle("COM20") && side_idle("COM21"); }));
                }
                const auto user = open_side("COM20", line, platform);
                const auto internal = open_side("COM21", line, platform);
                ASSERT_EQ(user->error(), 0) << std::strerror(user->error());
                ASSERT_EQ(internal->error(), 0) << std::strerror(internal->error());
                expect_both_ways(*user, *internal);
            }
        }
    }
}

// Bytes sent twice through the relay, each after the last one arrived, are carried in a later turn
// of its loop than anything that happened before them: by then the relay has seen it.
void through_the_relay(Port& from, Port& to) {
    for (const std::string bytes : {"first", "second"}) {
        ASSERT_TRUE(from.write_all(bytes));
        ASSERT_EQ(to.read_exactly(bytes.size()), bytes);
    }
}

TEST_F(PairTool, ASideGetsIdleSettingsBackOnlyWhenNoProgramHoldsIt) {
    ASSERT_EQ(install("COM20", "COM21").returncode, 0);
    const LineSettings line{"8E1", 9600, 8, 'E', 1};
    Port internal("COM21", line);
    ASSERT_EQ(internal.error(), 0);
    {
        Port holder("COM20", line);
        ASSERT_EQ(holder.error(), 0);
        // Another program opens the side and closes it again while the first still holds it.
        const auto seen = settings_of("COM20");
        ASSERT_TRUE(seen);
        EXPECT_FALSE(is_idle(*seen));
        ASSERT_NO_FATAL_FAILURE(through_the_relay(internal, holder));
        termios held{};
        ASSERT_EQ(::tcgetattr(holder.fd(), &held), 0);
        EXPECT_FALSE(is_idle(held)) << "the side was made idle under the program holding it";
        EXPECT_EQ(cfgetospeed(&held), speed_code(line.baud));
    }
    EXPECT_TRUE(wait_until([] { return side_idle("COM20"); }));
    const auto idle = settings_of("COM20");
    ASSERT_TRUE(idle);
    EXPECT_EQ(cfgetospeed(&*idle), speed_code(line.baud)) << "the idle settings keep the speed";
    // The internal side, held all along, kept its settings.
    termios internal_settings{};
    ASSERT_EQ(::tcgetattr(internal.fd(), &internal_settings), 0);
    EXPECT_FALSE(is_idle(internal_settings));
}

// Whatever settings the last program left, a side that no program holds passes every byte as it
// was sent: a program that sets nothing up reads 'ABC' as 'ABC'. And a program that opens the side
// and sets it up in the microseconds between the relay's last look and its write of the idle
// settings finds them written over its own: its reads and writes go on all the same, and a read
// that finds nothing is no hang-up.
TEST_F(PairTool, ASideIsIdleForTheNextProgramWhateverTheLastOneLeft) {
    struct Case {
        const char* name;
        tcflag_t iflag, oflag, lflag;
        cc_t vmin, vtime;
    };
    const Case cases[] = {
        {"upper case read as lower case", IUCLC, 0, IEXTEN, 1, 0},
        {"input translations and flow control", ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF, 0, 0,
         1, 0},
        {"output translations", 0, OPOST | ONLCR | OCRNL | OLCUC, 0, 1, 0},
        {"line editing and echo", ICRNL, OPOST, ICANON | ECHO | ECHOE | ISIG | IEXTEN, 1, 0},
        {"reads that never wait", 0, 0, 0, 0, 0},
        // Only the read thresholds changed, and nothing arrived while the program held the side.
        {"reads with a time-out", 0, 0, 0, 0, 5},
    };
    ASSERT_EQ(install("COM20", "COM21").returncode, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Port last("COM20", Port::SetNothing{});
            ASSERT_EQ(last.error(), 0);
            termios tio{};
            ASSERT_EQ(::tcgetattr(last.fd(), &tio), 0);
            ::cfmakeraw(&tio);
            tio.c_iflag = c.iflag;
            tio.c_oflag = c.oflag;
            tio.c_lflag = c.lflag;
            tio.c_cc[VMIN] = c.vmin;
            tio.c_cc[VTIME] = c.vtime;
            ASSERT_EQ(::tcsetattr(last.fd(), TCSANOW, &tio), 0);
        }
        // Once the relay has seen the close (a program that opens the side sooner finds what the
        // last one left, as on any terminal).
        ASSERT_TRUE(wait_until([] { return side_idle("COM20"); }));
        const auto idle = settings_of("COM20");
        ASSERT_TRUE(idle);
        Port internal("COM21", {"8E1", 9600, 8, 'E', 1});
        ASSERT_EQ(internal.error(), 0);
        {
            Port next("COM20", Port::SetNothing{});
            ASSERT_EQ(next.error(), 0);
            ASSERT_TRUE(internal.write_all("ABC"));
            EXPECT_EQ(next.read_exactly(3), "ABC");
            expect_both_ways(next, internal);
        }
        ASSERT_TRUE(wait_until([] { return side_idle("COM20"); }));
        {
            PlatformPort next("COM20", {"8E1", 9600, 8, 'E', 1});
            ASSERT_EQ(next.error(), 0);
            {
                // The relay's write lands after the program's set-up.
                UniqueFd relay(::open(platform::com_entry_path("COM20").c_str(),
                                      O_RDWR | O_NOCTTY | O_NONBLOCK));
                ASSERT_TRUE(relay);
                ASSERT_EQ(::tcsetattr(relay.get(), TCSANOW, &*idle), 0);
            }
            std::string got;
            EXPECT_TRUE(next.read_now(got)) << "a read that found nothing was taken for a hang-up";
            EXPECT_EQ(got, "");
            expect_both_ways(next, internal);
        }
    }
}

// A pyserial program run three times, as a user starts it again: each run opens the user side at
// 9600 8E1, sends a greeting and reads the answer the internal side writes back.
TEST_F(PairTool, APyserialProgramOpensTheUserSideAgainAt8E1) {
    const auto python = python_with("serial");
    if (!python) {
        GTEST_SKIP() << "no python3 with pyserial (scripts/setup installs python3-serial)";
    }
    ASSERT_EQ(install("COM20", "COM21").returncode, 0);
    Port internal("COM21", {"8E1", 9600, 8, 'E', 1});
    ASSERT_EQ(internal.error(), 0);
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string greeting = "hello " + std::to_string(run) + "\n";
        const std::string answer = "answer " + std::to_string(run) + "\n";
        platform::ProcessOutput out;
        std::thread program([&] {
            try {
                out = platform::run_process(
                    *python,
                    {*python, PORTOLAN_SERIAL_ROUNDTRIP, platform::com_entry_path("COM20").string(),
                     "9600", "8", "E", "1", greeting},
                    "/", 30s, "the pyserial program hangs");
            } catch (const std::exception& e) {
                out.exit_code = -1;
                out.err = e.what();
            }
        });
        const std::string got = internal.read_exactly(greeting.size());
        if (got == greeting) {
            internal.write_all(answer);
        }
        program.join();
        EXPECT_EQ(got, greeting) << out.err;
        EXPECT_EQ(out.exit_code, 0) << out.err;
        EXPECT_EQ(out.out, answer) << out.err;
    }
}

}  // namespace
}  // namespace portolan::testing
