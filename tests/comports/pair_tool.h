// What the tests of the pair tool share: a COM folder of the test's own where the built tool makes
// its pairs, and a side of a pair opened as a serial program opens it, with reads and writes that
// have deadlines.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

#include "comports/setupc.h"
#include "core/unique_fd.h"
#include "platform/comdir/com_dir.h"
#include "platform/comdir/pair_records.h"
#include "tests/comports/test_support.h"
#include "tests/support/wait_until.h"

namespace portolan::testing {

// A COM folder of the test's own; every relay started in it is ended with the test.
class PairTool : public ::testing::Test {
  protected:
    TempDir data;
    TempDir folder;
    EnvVar com_dir{"PORTOLAN_COM_DIR", folder.path().string()};
    std::string tool = find_setupc_nearby(PORTOLAN_BUILD_DIR);

    ~PairTool() override {
        for (const auto& file : platform::list_pair_records()) {
            if (!file.live) {
                continue;
            }
            const auto pid = static_cast<pid_t>(file.record.relay_pid);
            ::kill(pid, SIGTERM);
            const std::filesystem::path path = file.path;
            if (!wait_until([&path] { return !std::filesystem::exists(path); },
                            std::chrono::seconds(3))) {
                ::kill(pid, SIGKILL);
            }
        }
    }

    SetupcRunResult install(const std::string& a, const std::string& b) {
        const std::filesystem::path out = data.path() / ("setupc_" + a + "_" + b + ".log");
        return run_setupc(
            tool,
            {"--silent", "--wait", "20", "--output", out.string(), "install",
             "PortName=" + a + ",EmuBR=no", "PortName=" + b + ",EmuBR=no,EmuOverrun=no"},
            30);
    }
};

// Speed (9600, 38400 or 115200), character size, parity ('N', 'E' or 'O') and stop bits.
struct LineSettings {
    const char* name;
    std::uint32_t baud;
    int data_bits;
    char parity;
    int stop_bits;
};

inline speed_t speed_code(std::uint32_t baud) {
    return baud == 9600 ? B9600 : baud == 38400 ? B38400 : B115200;
}

// One side of a pair, opened by some program; reads and writes end within five seconds.
class LinePort {
  public:
    virtual ~LinePort() = default;
    // The error of the open or of the line settings; 0 when both went through.
    virtual int error() const = 0;
    virtual bool write_all(const std::string& data) = 0;
    virtual std::string read_exactly(std::size_t count) = 0;
};

// A side opened the plain way, as pyserial and most serial programs do: raw mode and the line
// settings in one tcsetattr.
class Port : public LinePort {
  public:
    explicit Port(const std::string& name, const LineSettings& line = {"8N1", 115200, 8, 'N', 1})
        : fd_(::open(platform::com_entry_path(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        termios tio{};
        if (!fd_ || ::tcgetattr(fd_.get(), &tio) != 0) {
            error_ = errno;
            return;
        }
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, speed_code(line.baud));
        tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
        tio.c_cflag |= (line.data_bits == 7 ? CS7 : CS8) | CLOCAL | CREAD;
        if (line.parity != 'N') {
            tio.c_cflag |= PARENB | (line.parity == 'O' ? PARODD : 0);
        }
        if (line.stop_bits == 2) {
            tio.c_cflag |= CSTOPB;
        }
        if (::tcsetattr(fd_.get(), TCSANOW, &tio) != 0) {
            error_ = errno;
        }
    }
    bool is_open() const { return fd_.valid(); }
    int error() const override { return error_; }
    int fd() const { return fd_.get(); }

    bool write_all(const std::string& data) override {
        std::size_t done = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (done < data.size() && std::chrono::steady_clock::now() < deadline) {
            const ssize_t n = ::write(fd_.get(), data.data() + done, data.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd p{fd_.get(), POLLOUT, 0};
                ::poll(&p, 1, 50);
            }
        }
        return done == data.size();
    }

    std::string read_exactly(std::size_t count) override {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            char buf[4096];
            const ssize_t n = ::read(fd_.get(), buf, std::min(sizeof buf, count - got.size()));
            if (n > 0) {
                got.append(buf, static_cast<std::size_t>(n));
            } else {
                pollfd p{fd_.get(), POLLIN, 0};
                ::poll(&p, 1, 50);
            }
        }
        return got;
    }

  private:
    UniqueFd fd_;
    int error_ = 0;
};

inline std::string every_byte_value() {
    std::string bytes;
    for (int round = 0; round < 4; ++round) {
        for (int v = 0; v < 256; ++v) {
            bytes.push_back(static_cast<char>(v));
        }
    }
    return bytes;
}

inline void expect_both_ways(LinePort& user, LinePort& internal) {
    const std::string bytes = every_byte_value();
    ASSERT_TRUE(user.write_all(bytes));
    EXPECT_EQ(internal.read_exactly(bytes.size()), bytes);
    ASSERT_TRUE(internal.write_all(bytes));
    EXPECT_EQ(user.read_exactly(bytes.size()), bytes);
}

}  // namespace portolan::testing
