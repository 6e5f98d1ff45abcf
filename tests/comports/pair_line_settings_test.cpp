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

namespace portolan::testing {
namespace {

namespace comm = platform::comm;
using namespace std::chrono_literals;

// 8E1 first: on a fresh pair, still at the terminal's first speed (38400), that is the request
// that would change nothing but the parity.
const LineSettings kLines[] = {
    {"8E1", 38400, 8, 'E', 1}, {"8N1", 38400, 8, 'N', 1}, {"8O1", 38400, 8, 'O', 1},
    {"7E1", 38400, 7, 'E', 1}, {"8N2", 38400, 8, 'N', 2},
};

// A side opened as Portolan opens the internal side: CreateFile, SetCommState, reads that return
// at once, CloseHandle at the end.
class PlatformPort : public LinePort {
  public:
    PlatformPort(const std::string& name, const LineSettings& line)
        : handle_(comm::CreateFile(name, comm::GENERIC_READ | comm::GENERIC_WRITE, 0,
                                   comm::OPEN_EXISTING, 0)) {
        comm::DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        dcb.BaudRate = line.baud;
        dcb.ByteSize = static_cast<std::uint8_t>(line.data_bits);
        dcb.Parity = line.parity == 'E'   ? comm::EVENPARITY
                     : line.parity == 'O' ? comm::ODDPARITY
                                          : comm::NOPARITY;
        dcb.StopBits = line.stop_bits == 2 ? comm::TWOSTOPBITS : comm::ONESTOPBIT;
        const comm::COMMTIMEOUTS timeouts{comm::MAXDWORD, 0, 0, 0, 5000};
        if (!handle_ || !comm::SetCommState(handle_, &dcb) ||
            !comm::SetCommTimeouts(handle_, &timeouts)) {
            error_ = comm::GetLastError();
        }
    }
    ~PlatformPort() override { comm::CloseHandle(handle_); }
    int error() const override { return error_; }

    bool write_all(const std::string& data) override {
        std::uint32_t written = 0;
        return comm::WriteFile(handle_, data.data(), static_cast<std::uint32_t>(data.size()),
                               &written) &&
               written == data.size();
    }

    std::string read_exactly(std::size_t count) override {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            char buf[4096];
            std::uint32_t n = 0;
            if (!comm::ReadFile(
                    handle_, buf,
                    static_cast<std::uint32_t>(std::min(sizeof buf, count - got.size())), &n)) {
                break;
            }
            got.append(buf, n);
            if (n == 0) {
                comm::WaitReadable(handle_, 0.05);
            }
        }
        return got;
    }

  private:
    comm::HANDLE handle_;
    int error_ = 0;
};

// The settings a side holds, read through a short open of its own (a program of its own, too).
std::optional<termios> settings_of(const std::string& name) {
    UniqueFd fd(::open(platform::com_entry_path(name).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK));
    termios tio{};
    if (!fd || ::tcgetattr(fd.get(), &tio) != 0) {
        return std::nullopt;
    }
    return tio;
}

// The idle settings a side has while no program holds it: raw, and with IEXTEN, which every
// program's raw set-up clears, so that whatever the next program asks for is a change.
bool is_idle(const termios& tio) {
    return (tio.c_lflag & IEXTEN) != 0 && (tio.c_lflag & (ICANON | ECHO | ISIG)) == 0 &&
           (tio.c_oflag & OPOST) == 0;
}

bool side_idle(const std::string& name) {
    const auto tio = settings_of(name);
    return tio && is_idle(*tio);
}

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
                    wait_until([] { return side_idle("COM20") && side_idle("COM21"); });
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

// A Python 3 that has pyserial: the system's own first (where the Debian package puts it), then
// the first one on PATH.
std::optional<std::string> python_with_pyserial() {
    std::vector<std::string> candidates = {"/usr/bin/python3"};
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');) {
            candidates.push_back(dir + "/python3");
        }
    }
    for (const std::string& python : candidates) {
        if (::access(python.c_str(), X_OK) != 0) {
            continue;
        }
        try {
            if (platform::run_process(python, {python, "-c", "import serial"}, "/", 20s, "python")
                    .exit_code == 0) {
                return python;
            }
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// A pyserial program run three times, as a user starts it again: each run opens the user side at
// 9600 8E1, sends a greeting and reads the answer the internal side writes back.
TEST_F(PairTool, APyserialProgramOpensTheUserSideAgainAt8E1) {
    const auto python = python_with_pyserial();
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
