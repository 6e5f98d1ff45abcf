// A side of a pair opened the plain way, as pyserial and most serial programs open it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "core/unique_fd.h"
#include "platform/comdir/com_dir.h"
#include "tests/comports/line_port.h"
#include "tests/comports/line_settings.h"

namespace portolan::testing {

// Raw mode and the line settings in one tcsetattr; or opened and used with the settings it has, as
// a program that sets nothing up. Opened non-blocking, so that a write the terminal refuses shows.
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

    bool write_all(const std::string& data) override { return write_all_to(fd_.get(), data); }
    std::string read_exactly(std::size_t count) override {
        return read_exactly_from(fd_.get(), count);
    }

    // The same on a descriptor some other code opened (non-blocking), within `time`.
    static bool write_all_to(int fd, const std::string& data,
                             std::chrono::seconds time = std::chrono::seconds(5)) {
        std::size_t done = 0;
        const auto deadline = std::chrono::steady_clock::now() + time;
        while (done < data.size() && std::chrono::steady_clock::now() < deadline) {
            const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 50);
            }
        }
        return done == data.size();
    }

    static std::string read_exactly_from(int fd, std::size_t count) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, std::min(sizeof buf, count - got.size()));
            if (n > 0) {
                got.append(buf, static_cast<std::size_t>(n));
            } else {
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, 50);
            }
        }
        return got;
    }

  private:
    UniqueFd fd_;
    int error_ = 0;
};

// Writes `block` over and over until `limit` bytes went or the side takes nothing for a while (the
// pair holds all it can); returns how many bytes went.
inline std::size_t write_until_full(const Port& port, std::size_t limit, const std::string& block) {
    std::size_t done = 0;
    while (done < limit) {
        const std::size_t offset = done % block.size();
        const ssize_t n = ::write(port.fd(), block.data() + offset,
                                  std::min(block.size() - offset, limit - done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        pollfd p{port.fd(), POLLOUT, 0};
        if (::poll(&p, 1, 20) == 0) {
            break;
        }
    }
    return done;
}

}  // namespace portolan::testing
