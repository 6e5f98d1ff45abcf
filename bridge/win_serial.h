// One COM port: opened by its COM name with a row's line settings, read and written as raw bytes
// from two threads at once, closed exactly once from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial/comm.h"

namespace portolan {

using Bytes = std::vector<std::uint8_t>;

class WinSerial {
  public:
    WinSerial(std::string_view port, std::int64_t baud, std::int64_t data_bits,
              std::string_view parity, std::int64_t stop_bits, bool nonblocking_read = false);
    ~WinSerial() { close(); }
    WinSerial(const WinSerial&) = delete;
    WinSerial& operator=(const WinSerial&) = delete;

    // Opens and configures the port; raises the OS error of the failed step (the port is then
    // closed again).
    void open();
    // 0..max_len bytes; empty when nothing has come (non-blocking reads) or the port is closed.
    Bytes read(std::size_t max_len = 512);
    // The same into the caller's buffer of at least max_len bytes; returns the count (0 when
    // nothing has come or the port is closed). Lets a pump reuse one buffer for every chunk.
    std::size_t read_into(std::uint8_t* buffer, std::size_t max_len);
    // Writes in pieces of at most 4096 bytes; returns the count written, which is short only
    // when a piece's write time-out ran out with nothing written; 0 on a closed port.
    std::size_t write(const std::uint8_t* data, std::size_t size);
    std::size_t write(const Bytes& data) { return write(data.data(), data.size()); }
    // Never fails; any number of times, from any thread.
    void close() noexcept;

    // Waits until bytes can be read, the port is closed, or timeout_sec has passed.
    void wait_readable(double timeout_sec);

    bool is_open() const;

    const std::string port;
    const std::int64_t baud;
    const std::int64_t data_bits;
    const std::string parity;
    const std::int64_t stop_bits;
    const bool nonblocking_read;

  private:
    platform::comm::HANDLE load_handle() const;

    // Guards the handle field only: the take-and-clear of close and the copy that a read or write
    // makes of it. Never held across a system call.
    mutable std::mutex _close_lock;
    platform::comm::HANDLE handle;
};

}  // namespace portolan
