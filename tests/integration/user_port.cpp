/*
 * Opens a serial port in raw mode and times the round trip of one fixed request over it. A line
 * counts as up once such a round trip succeeds, which wait_for_line tries repeatedly.
 */
#include "tests/integration/user_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/wait_until.h"

namespace portolan::e2e {

using Clock = std::chrono::steady_clock;

UniqueFd open_user_side(const std::filesystem::path& path) {
    // O_NOCTTY keeps the port from becoming the controlling terminal; O_NONBLOCK makes reads and
    // writes return at once, which leaves the waiting to poll.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        throw std::runtime_error("cannot open " + path.string());
    }
    termios tio{};
    ::tcgetattr(fd.get(), &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B9600);
    ::tcsetattr(fd.get(), TCSANOW, &tio);
    return fd;
}

UserPort::UserPort(const std::filesystem::path& path) : fd_(open_user_side(path)) {}

std::optional<double> UserPort::transaction(std::chrono::milliseconds limit) {
    static const char request[8] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x04, 0x44, 0x09};
    ::tcflush(fd_.get(), TCIFLUSH);
    const auto start = Clock::now();
    if (::write(fd_.get(), request, sizeof request) != static_cast<ssize_t>(sizeof request)) {
        return std::nullopt;
    }
    std::size_t got = 0;
    char buf[64];
    const auto deadline = start + limit;
    // Bytes are only counted, not compared with the request, so leftovers of an earlier attempt
    // have to be flushed before the write.
    while (got < sizeof request) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd_.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        }
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool wait_for_line(UserPort& port, std::chrono::milliseconds limit) {
    // Each attempt waits at most 200 ms for its answer, so a silent line gets a new request
    // instead of one long wait.
    return testing::wait_until(
        [&] { return port.transaction(std::chrono::milliseconds(200)).has_value(); }, limit,
        std::chrono::milliseconds(100));
}

}  // namespace portolan::e2e
