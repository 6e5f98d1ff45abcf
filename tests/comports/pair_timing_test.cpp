// A pair behaves as a cable at every timing: everything a program's write took arrives even when
// it closes at once, and a program that closes a side and opens it again at once keeps its own
// settings, writes at once and reads nothing that was sent before its open and purge.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

#include "core/unique_fd.h"
#include "platform/comdir/com_dir.h"
#include "tests/comports/pair_tool.h"
#include "tests/comports/plain_port.h"
#include "tests/comports/platform_port.h"

namespace portolan::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const LineSettings k8N1{"8N1", 9600, 8, 'N', 1};

// Decimal numbers one after another: a byte lost, doubled or moved shows in a comparison.
std::string numbered(std::size_t size) {
    std::string text;
    for (unsigned n = 0; text.size() < size; ++n) {
        text += std::to_string(n) + ' ';
    }
    text.resize(size);
    return text;
}

TEST_F(PairTool, ABurstWrittenJustBeforeACloseArrivesWhole) {
    ASSERT_EQ(install("COM20", "COM21").returncode, 0);
    Port reader("COM21", k8N1);
    ASSERT_EQ(reader.error(), 0);
    const std::string burst = numbered(200000);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::atomic<bool> written{false};
        std::thread program([&] {
            Port writer("COM20", k8N1);
            // As long as the slow reader takes, however busy the machine.
            written = writer.error() == 0 && Port::write_all_to(writer.fd(), burst, 30s);
        });  // closed as soon as its write took the last byte
        std::string got;
        const auto deadline = Clock::now() + 30s;
        while (got.size() < burst.size() && Clock::now() < deadline) {
            char chunk[1024];
            const ssize_t n = ::read(reader.fd(), chunk, sizeof chunk);
            if (n > 0) {
                got.append(chunk, static_cast<std::size_t>(n));
            }
            std::this_thread::sleep_for(5ms);  // the slow reader's pace
        }
        program.join();
        ASSERT_TRUE(written);
        EXPECT_EQ(got.size(), burst.size());
        EXPECT_TRUE(got == burst) << "the bytes arrived out of order";
    }
}

// A program that reconnects: it closes its side and opens it again at once, sets it up as
// Python's tty.setraw does with a read time-out, writes at once and trades 2 KiB each way.
struct ReopenTally {
    int refused = 0;   // writes refused at once after an open
    int replaced = 0;  // set-ups that the pair replaced with settings of its own
};

// One open of COM20 as such a program; false when the exchange did not come back whole.
bool reopen_and_trade(const std::string& path, int round, ReopenTally& tally) {
    constexpr std::size_t kBlock = 2048;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    termios set{};
    if (!fd || ::tcgetattr(fd.get(), &set) != 0) {
        ADD_FAILURE() << "open: " << std::strerror(errno);
        return false;
    }
    set.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    set.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    set.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    set.c_cflag |= CS8;
    set.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    set.c_cc[VMIN] = 0;
    set.c_cc[VTIME] = 5;
    if (::tcsetattr(fd.get(), TCSAFLUSH, &set) != 0) {
        ADD_FAILURE() << "set-up: " << std::strerror(errno);
        return false;
    }
    const std::string block(kBlock, static_cast<char>('a' + round % 26));
    const ssize_t n = ::write(fd.get(), block.data(), block.size());
    if (n != static_cast<ssize_t>(block.size())) {
        ++tally.refused;
        if (!Port::write_all_to(fd.get(), block.substr(n > 0 ? static_cast<std::size_t>(n) : 0))) {
            return false;
        }
    }
    const bool whole = Port::read_exactly_from(fd.get(), kBlock) == block;
    termios now{};
    if (::tcgetattr(fd.get(), &now) != 0 || now.c_lflag != set.c_lflag ||
        now.c_iflag != set.c_iflag || now.c_oflag != set.c_oflag || now.c_cc[VMIN] != 0 ||
        now.c_cc[VTIME] != 5) {
        ++tally.replaced;
    }
    return whole;
}

TEST_F(PairTool, AProgramThatReopensAtOnceKeepsItsSettingsAndWritesAtOnce) {
    constexpr int kRounds = 40 * 20;  // forty programs that reconnect twenty times each
    ASSERT_EQ(install("COM20", "COM21").returncode, 0);
    Port peer("COM21", k8N1);
    ASSERT_EQ(peer.error(), 0);
    std::thread answers([&] {
        for (int round = 0; round < kRounds; ++round) {
            const std::string request = peer.read_exactly(2048);
            if (request.size() != 2048 || !peer.write_all(request)) {
                return;
            }
        }
    });
    const std::string path = platform::com_entry_path("COM20").string();
    ReopenTally tally;
    int round = 0;
    while (round < kRounds && reopen_and_trade(path, round, tally)) {
        ++round;
    }
    answers.join();
    EXPECT_EQ(round, kRounds) << "an exchange did not come back whole";
    EXPECT_EQ(tally.refused, 0) << "writes refused at once after an open";
    EXPECT_EQ(tally.replaced, 0) << "set-ups the pair replaced";
}

// A program holds the side and reads nothing while the pair fills up toward it, then closes; the
// next program opens the side at once and purges, as Portolan's bridge does: nothing of the time
// before reaches it, and what is sent next arrives.
TEST_F(PairTool, ASideReopenedAtOnceAndPurgedReadsNothingOld) {
    ASSERT_EQ(install("COM20", "COM21").returncode, 0);
    Port peer("COM21", k8N1);
    ASSERT_EQ(peer.error(), 0);
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            Port last("COM20", k8N1);
            ASSERT_EQ(last.error(), 0);
            ASSERT_GT(write_until_full(peer, 1024 * 1024, numbered(4096)), 0U);
        }
        PlatformPort next("COM20", k8N1);
        ASSERT_EQ(next.error(), 0);
        // Old bytes, had any been left on their way, would come at once.
        std::string old;
        const auto quiet_until = Clock::now() + 200ms;
        while (old.empty() && Clock::now() < quiet_until) {
            ASSERT_TRUE(next.read_now(old));
            if (old.empty()) {
                platform::comm::WaitReadable(next.handle(), 0.02);
            }
        }
        EXPECT_EQ(old.size(), 0U) << "bytes from before the open arrived after the purge";
        const std::string fresh = "fresh " + std::to_string(round);
        ASSERT_TRUE(peer.write_all(fresh));
        EXPECT_EQ(next.read_exactly(fresh.size()), fresh);
    }
}

}  // namespace
}  // namespace portolan::testing
