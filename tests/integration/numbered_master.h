// A Modbus master on the user side of a pair as a SCADA system runs one: it holds its port open and
// polls whether or not anything answers. Every request writes the request's own number into one
// holding register (function 6, unit 1), so what the device's line heard tells which requests
// reached it, in which order, and whether anything else came with them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/unique_fd.h"

namespace portolan::e2e {

class NumberedMaster {
  public:
    // Opens `port` raw at 9600 8N1; throws std::runtime_error when it cannot.
    NumberedMaster(const std::filesystem::path& port, std::uint16_t reg);

    // Sends the next `count` requests back to back without waiting for answers, as a master with a
    // short poll cycle does while nothing answers; gives how many went out (fewer when the port
    // took nothing for a second).
    int send_unanswered(int count);
    // Sends the next request and waits for its answer (a write is answered with the request
    // itself): true when that answer came whole within `limit`.
    bool transaction(std::chrono::milliseconds limit);
    // The number of the last request sent; 0 before the first.
    std::uint16_t last_number() const { return number_; }

  private:
    using Clock = std::chrono::steady_clock;

    std::string request(std::uint16_t number) const;
    // Writes `frame` whole; false when the port took none of it by `deadline`.
    bool send(const std::string& frame, Clock::time_point deadline);

    UniqueFd fd_;
    std::uint16_t reg_;
    std::uint16_t number_ = 0;
};

// What a line heard from a NumberedMaster writing to `reg`: the numbers of the whole requests, in
// order, and the bytes that belong to no whole request.
struct HeardRequests {
    std::vector<std::uint16_t> numbers;
    std::size_t stray_bytes = 0;
};
HeardRequests heard_requests(std::string_view line, std::uint16_t reg);

}  // namespace portolan::e2e
