/*
 * Sends numbered Modbus write requests over a serial port and recovers the numbers from the bytes
 * a line heard. Both directions build frames with the same helper, so a heard request counts only
 * if it equals, byte for byte, the frame for its number. The counter moves on only after a frame
 * has gone out whole, so a refused send leaves no gap.
 */
#include "tests/integration/numbered_master.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/integration/user_port.h"
#include "tools/wt32sim/modbus_slave.h"

namespace portolan::e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kRequestSize = 8;

// Register and value go high byte first: register 0x0010 with value 0x0102 gives 01 06 00 10 01
// 02, then the two CRC bytes.
std::string write_request(std::uint16_t reg, std::uint16_t value) {
    return wt32sim::with_crc({0x01, 0x06, static_cast<char>(reg >> 8),
                              static_cast<char>(reg & 0xFF), static_cast<char>(value >> 8),
                              static_cast<char>(value & 0xFF)});
}

// Waits until `fd` is ready for `events`; false when `deadline` passes first.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Rounded up, so with 0.4 ms left poll still waits 1 ms instead of giving up early.
        // Recomputed on each pass, so a signal does not extend the deadline.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n > 0) {
            return true;
        }
        if (n < 0 && errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

NumberedMaster::NumberedMaster(const std::filesystem::path& port, std::uint16_t reg)
    : fd_(open_user_side(port)), reg_(reg) {}

std::string NumberedMaster::request(std::uint16_t number) const {
    return write_request(reg_, number);
}

int NumberedMaster::send_unanswered(int count) {
    int sent = 0;
    while (sent < count &&
           send(request(static_cast<std::uint16_t>(number_ + 1)), Clock::now() + 1s)) {
        ++number_;
        ++sent;
    }
    return sent;
}

bool NumberedMaster::send(const std::string& frame, Clock::time_point deadline) {
    // A request is written whole or the port is given up on: a frame that went out in part would
    // leave bytes on the line that belong to no request.
    std::size_t done = 0;
    while (done < frame.size()) {
        // The caller's deadline holds only until the first bytes are out; after that each wait
        // gets a fresh second to finish the frame.
        if (!wait_ready(fd_.get(), POLLOUT, done == 0 ? deadline : Clock::now() + 1s)) {
            if (done != 0) {
                throw std::runtime_error("a request went out in part");
            }
            return false;
        }
        const ssize_t n = ::write(fd_.get(), frame.data() + done, frame.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            throw std::runtime_error(std::string("write: ") + std::strerror(errno));
        }
    }
    return true;
}

bool NumberedMaster::transaction(std::chrono::milliseconds limit) {
    ::tcflush(fd_.get(), TCIFLUSH);
    const std::string frame = request(static_cast<std::uint16_t>(number_ + 1));
    const auto deadline = Clock::now() + limit;
    if (!send(frame, deadline)) {
        return false;
    }
    // The number is used up even if no answer comes, so a late answer to this request does not
    // match the next one.
    ++number_;
    std::string answer;
    char buf[256];
    while (answer.size() < frame.size() && wait_ready(fd_.get(), POLLIN, deadline)) {
        const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
        if (n > 0) {
            answer.append(buf, static_cast<std::size_t>(n));
        }
    }
    return answer == frame;
}

HeardRequests heard_requests(std::string_view line, std::uint16_t reg) {
    HeardRequests heard;
    const std::string head = write_request(reg, 0).substr(0, 4);
    std::size_t at = 0;
    while (at < line.size()) {
        if (line.size() - at >= kRequestSize && line.substr(at, head.size()) == head) {
            const auto frame = line.substr(at, kRequestSize);
            // As a signed char, 0x80 would be negative and its upper bits would swamp the high
            // byte: 0x0180 would come out as 0xFF80.
            const auto number = static_cast<std::uint16_t>(
                (static_cast<unsigned char>(frame[4]) << 8) | static_cast<unsigned char>(frame[5]));
            if (frame == write_request(reg, number)) {
                heard.numbers.push_back(number);
                at += kRequestSize;
                continue;
            }
        }
        // Moves on by a single byte, so a request right after noise is still found: three stray
        // bytes, then a whole request, give stray_bytes 3 and one number.
        ++heard.stray_bytes;
        ++at;
    }
    return heard;
}

}  // namespace portolan::e2e
