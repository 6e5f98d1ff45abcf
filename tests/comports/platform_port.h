// A side of a pair opened as Portolan's bridge opens the internal side.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/serial/comm.h"
#include "tests/comports/line_port.h"
#include "tests/comports/line_settings.h"

namespace portolan::testing {

// CreateFile, SetCommState, reads that return at once, the purge of both queues; CloseHandle at
// the end.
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
    const platform::comm::HANDLE& handle() const { return handle_; }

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

}  // namespace portolan::testing
