// What the tests of the pair tool share: a COM folder of the test's own where the built tool makes
// its pairs, a side of a pair opened as a serial program or Portolan's serial layer opens it, with
// reads and writes that have deadlines, the settings a side holds, and what a relay process uses.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "comports/setupc.h"
#include "core/unique_fd.h"
#include "platform/comdir/com_dir.h"
#include "platform/comdir/pair_records.h"
#include "platform/serial/comm.h"
#include "tests/comports/test_support.h"
#include "tests/support/process_stats.h"
#include "tests/support/wait_until.h"

namespace portolan::testing {

// A COM folder of the test's own; every relay started in it is ended with the test, and ends by
// itself soon after a test that crashed.
class PairTool : public ::testing::Test {
  protected:
    TempDir data;
    TempDir folder;
    SweepAtExit sweep{{folder.path(), data.path()}};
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

    // The relay of the one pair installed.
    static pid_t relay_pid() {
        const auto pairs = platform::list_live_pairs();
        return pairs.size() == 1 ? static_cast<pid_t>(pairs[0].relay_pid) : -1;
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
// settings in one tcsetattr; or opened and used with the settings it has, as a program that sets
// nothing up.
class Port : public LinePort {
  public:
    struct SetNothing {};
    Port(const std::string& name, SetNothing)
        : fd_(::open(platform::com_entry_path(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        if (!fd_) {
            error_ = errno;
        }
    }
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

// A side opened as Portolan's bridge opens the internal side: CreateFile, SetCommState, reads that
// return at once, the purge of both queues; CloseHandle at the end.
class PlatformPort : public LinePort {
  public:
    PlatformPort(const std::string& name, const LineSettings& line)
        : handle_(platform::comm::CreateFile(
              name, platform::comm::GENERIC_READ | platform::comm::GENERIC_WRITE, 0,
              platform::comm::OPEN_EXISTING, 0)) {
        namespace comm = platform::comm;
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
            !comm::SetCommTimeouts(handle_, &timeouts) ||
            !comm::PurgeComm(handle_, comm::PURGE_RXCLEAR | comm::PURGE_TXCLEAR)) {
            error_ = comm::GetLastError();
        }
    }
    ~PlatformPort() override { platform::comm::CloseHandle(handle_); }
    int error() const override { return error_; }

    bool write_all(const std::string& data) override {
        std::uint32_t written = 0;
        return platform::comm::WriteFile(handle_, data.data(),
                                         static_cast<std::uint32_t>(data.size()), &written) &&
               written == data.size();
    }

    // One read that returns at once with what is there (appended to `got`); false when it fails,
    // as on a hang-up.
    bool read_now(std::string& got) {
        char buf[4096];
        std::uint32_t n = 0;
        if (!platform::comm::ReadFile(handle_, buf, sizeof buf, &n)) {
            return false;
        }
        got.append(buf, n);
        return true;
    }

    // A read with nothing to read returns nothing at once; one that fails (a hang-up among
    // others) ends the reading.
    std::string read_exactly(std::size_t count) override {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            char buf[4096];
            std::uint32_t n = 0;
            if (!platform::comm::ReadFile(
                    handle_, buf,
                    static_cast<std::uint32_t>(std::min(sizeof buf, count - got.size())), &n)) {
                break;
            }
            got.append(buf, n);
            if (n == 0) {
                platform::comm::WaitReadable(handle_, 0.05);
            }
        }
        return got;
    }

  private:
    platform::comm::HANDLE handle_;
    int error_ = 0;
};

// The settings a side holds, read through a short open of its own (a program of its own, too).
inline std::optional<termios> settings_of(const std::string& name) {
    UniqueFd fd(::open(platform::com_entry_path(name).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK));
    termios tio{};
    if (!fd || ::tcgetattr(fd.get(), &tio) != 0) {
        return std::nullopt;
    }
    return tio;
}

// The idle settings a side has while no program holds it: raw, no translation of any byte, reads
// that wait for one byte, and IEXTEN, which every program's raw set-up clears, so that whatever the
// next program asks for is a change.
inline bool is_idle(const termios& tio) {
    return tio.c_iflag == 0 && tio.c_oflag == 0 && tio.c_lflag == IEXTEN && tio.c_cc[VMIN] == 1 &&
           tio.c_cc[VTIME] == 0;
}

inline bool side_idle(const std::string& name) {
    const auto tio = settings_of(name);
    return tio && is_idle(*tio);
}

// What a relay process has used so far: processor time in clock ticks (user and system) and
// resident memory in KiB, -1 once it is gone; the bytes its reads returned, -1 when unreadable.
inline long cpu_ticks(pid_t pid) {
    const auto stats = process_stats(pid);
    return stats ? std::lround(stats->cpu_sec * static_cast<double>(::sysconf(_SC_CLK_TCK))) : -1;
}

inline long resident_kib(pid_t pid) {
    const auto stats = process_stats(pid);
    return stats ? std::lround(stats->rss_mib * 1024) : -1;
}

inline long bytes_read(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string line; std::getline(io, line);) {
        if (line.rfind("rchar:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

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
