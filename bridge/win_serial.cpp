/*
 * Drives a serial port through the comm layer. The constructor only normalizes the settings;
 * open() acquires the handle, applies line settings and time-outs and empties the queues, after
 * which reads, writes and waits can run. These take their own copy of the handle under a short
 * lock, so a call blocked in the system does not hold up close() on another thread. Failed system
 * calls become exceptions carrying the system's error code, while a closed port makes reads and
 * writes return 0.
 */
#include "bridge/win_serial.h"

#include <algorithm>

#include "bridge/bridge_constants.h"
#include "core/errors.h"
#include "core/values.h"

namespace portolan {

namespace comm = platform::comm;

namespace {

constexpr std::size_t kWritePiece = 4096;
constexpr std::uint32_t kQueueSize = 4096;
constexpr std::uint32_t kWriteTimeoutMs = 1000;
// The device-namespace prefix in the form this port class writes it: \\.\\ (five characters).
constexpr std::string_view kDevicePrefix = "\\\\.\\\\";

// A blank parity counts as "N"; " e " becomes "E", the form open() compares with.
std::string normalized_parity(std::string_view parity) {
    std::string p = strip(upper(parity));
    return p.empty() ? "N" : p;
}

// Call it straight after the failing call: another system call in between can replace the stored
// error code.
[[noreturn]] void raise_last(const std::string& prefix) {
    std::rethrow_exception(win_error(prefix, comm::GetLastError()));
}

}  // namespace

WinSerial::WinSerial(std::string_view port, std::int64_t baud, std::int64_t data_bits,
                     std::string_view parity, std::int64_t stop_bits, bool nonblocking_read)
    : port(strip(upper(port))),
      baud(baud),
      data_bits(data_bits),
      parity(normalized_parity(parity)),
      stop_bits(stop_bits),
      nonblocking_read(nonblocking_read) {}

comm::HANDLE WinSerial::load_handle() const {
    std::lock_guard lock(_close_lock);
    return handle;
}

bool WinSerial::is_open() const {
    return load_handle() != nullptr;
}

void WinSerial::open() {
    const std::string path = port.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0
                                 ? port
                                 : std::string(kDevicePrefix) + port;
    comm::HANDLE h = comm::CreateFile(path, comm::GENERIC_READ | comm::GENERIC_WRITE, 0,
                                      comm::OPEN_EXISTING, comm::FILE_ATTRIBUTE_NORMAL);
    if (!h) {
        raise_last("Не удалось открыть " + port);
    }
    {
        // The handle is stored before the port is configured, so that close() in the catch block
        // below can release it when a later step fails.
        std::lock_guard lock(_close_lock);
        handle = h;
    }
    try {
        comm::SetupComm(h, kQueueSize, kQueueSize);

        comm::DCB dcb{};
        dcb.DCBlength = sizeof(comm::DCB);
        // Starting from the current state keeps the driver's values in the fields that are not set
        // below.
        if (!comm::GetCommState(h, &dcb)) {
            raise_last("GetCommState");
        }
        // Line values go in unchecked; the system refuses what it cannot take.
        dcb.BaudRate = static_cast<std::uint32_t>(baud);
        dcb.ByteSize = static_cast<std::uint8_t>(data_bits);
        if (parity == "E") {
            dcb.Parity = comm::EVENPARITY;
        } else if (parity == "O") {
            // Parity values other than "E" and "O" end as no parity, and stop-bit values other
            // than 2 as one stop bit.
            dcb.Parity = comm::ODDPARITY;
        } else {
            dcb.Parity = comm::NOPARITY;
        }
        dcb.StopBits = stop_bits == 2 ? comm::TWOSTOPBITS : comm::ONESTOPBIT;
        dcb.Flags |= comm::DCB_FBINARY;
        dcb.Flags &= ~comm::DCB_FPARITY;
        if (dcb.Parity != comm::NOPARITY) {
            dcb.Flags |= comm::DCB_FPARITY;
        }
        if (!comm::SetCommState(h, &dcb)) {
            raise_last("SetCommState");
        }

        comm::COMMTIMEOUTS timeouts{};
        if (nonblocking_read) {
            // MAXDWORD with both totals at zero makes ReadFile return at once with whatever has
            // already arrived, even nothing.
            timeouts.ReadIntervalTimeout = comm::MAXDWORD;
            timeouts.ReadTotalTimeoutMultiplier = 0;
            timeouts.ReadTotalTimeoutConstant = 0;
        } else {
            timeouts.ReadIntervalTimeout = SERIAL_READ_INTERVAL_TIMEOUT_MS;
            timeouts.ReadTotalTimeoutMultiplier = 0;
            timeouts.ReadTotalTimeoutConstant = SERIAL_READ_TOTAL_TIMEOUT_MS;
        }
        timeouts.WriteTotalTimeoutMultiplier = 0;
        // The limit applies to one WriteFile call, so a long write() can take several times as
        // long.
        timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
        if (!comm::SetCommTimeouts(h, &timeouts)) {
            raise_last("SetCommTimeouts");
        }

        // Bytes queued before the new line settings took effect are dropped, so the first read
        // does not return them.
        comm::PurgeComm(h, comm::PURGE_RXCLEAR | comm::PURGE_TXCLEAR);
    } catch (...) {
        // The exception already holds the error code, so closing the handle here cannot change
        // what is reported.
        close();
        throw;
    }
}

Bytes WinSerial::read(std::size_t max_len) {
    Bytes buffer(max_len);
    buffer.resize(read_into(buffer.data(), max_len));
    return buffer;
}

std::size_t WinSerial::read_into(std::uint8_t* buffer, std::size_t max_len) {
    if (!load_handle()) {
        return 0;
    }
    std::uint32_t count = 0;
    // The handle is taken again for the call: a close in between makes the call fail.
    if (!comm::ReadFile(load_handle(), buffer, static_cast<std::uint32_t>(max_len), &count)) {
        raise_last("Ошибка чтения " + port);
    }
    return count;
}

std::size_t WinSerial::write(const std::uint8_t* data, std::size_t size) {
    if (!load_handle() || size == 0) {
        return 0;
    }
    std::size_t offset = 0;
    while (offset < size) {
        // 10000 bytes go out as 4096, 4096 and 1808. A piece accepted in part is not an error: the
        // offset moves by the accepted count and the next round continues from there.
        const auto piece = static_cast<std::uint32_t>(std::min(kWritePiece, size - offset));
        std::uint32_t count = 0;
        if (!comm::WriteFile(load_handle(), data + offset, piece, &count)) {
            // Throwing loses the count of the pieces already written; the caller cannot tell how
            // much went out.
            raise_last("Ошибка записи " + port);
        }
        if (count == 0) {
            break;
        }
        offset += count;
    }
    return offset;
}

void WinSerial::close() noexcept {
    comm::HANDLE taken;
    {
        std::lock_guard lock(_close_lock);
        // Whoever takes the handle first closes it; a later or concurrent call finds null and does
        // nothing. The field is cleared explicitly because a move alone need not leave it null.
        taken = std::move(handle);
        handle = nullptr;
    }
    if (taken) {
        comm::CloseHandle(taken);
    }
}

void WinSerial::wait_readable(double timeout_sec) {
    comm::WaitReadable(load_handle(), timeout_sec);
}

}  // namespace portolan
