// The serial communications calls the COM port class is written against, on Linux terminals.
//
// A COM name lives in the COM folder (platform/comdir) as a link to a terminal device; CreateFile
// opens the link's target. The calls keep the contract of their Windows namesakes as far as the
// port class relies on it:
//   - CreateFile with share mode 0 opens the port exclusively: a port already held by another
//     handle (in this process or another one, also for root) fails with EBUSY ("Device or
//     resource busy"). The exclusivity is an advisory lock on the device (flock), so programs that
//     do not lock can still open it; every Portolan session does.
//   - SetCommState always puts the terminal in raw mode (no echo, no line editing, no character
//     translation, no software flow control), so every byte value passes unchanged. A
//     pseudo-terminal, which holds no parity and no character size, takes any settings, as a
//     driver pair does.
//   - ReadFile and WriteFile honour the COMMTIMEOUTS values: interval MAXDWORD with both totals 0
//     returns at once with what is there; otherwise a read waits at most the total time; a write
//     ends within its total time and reports how much went (less than asked is no error).
//   - The last error of a failed call is the calling thread's GetLastError() (an errno value).
//
// A HANDLE is shared: CloseHandle marks it closed and wakes every call waiting on it, but the
// descriptor itself is released only when the last copy of the HANDLE is gone. So a read or write
// that already took its copy when another thread closes the port never reaches a descriptor number
// that the system has handed out again; it ends with EBADF instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace portolan::platform::comm {

class SerialDevice;
using HANDLE = std::shared_ptr<SerialDevice>;

// The port's codes: access, creation, parity (odd 1, even 2; the device's parity codes are the
// other way round and never mixed with these), stop bits and purge flags.
inline constexpr std::uint32_t GENERIC_READ = 0x80000000u;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
inline constexpr std::uint32_t OPEN_EXISTING = 3;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr std::uint8_t NOPARITY = 0;
inline constexpr std::uint8_t ODDPARITY = 1;
inline constexpr std::uint8_t EVENPARITY = 2;
inline constexpr std::uint8_t ONESTOPBIT = 0;
inline constexpr std::uint8_t TWOSTOPBITS = 2;
inline constexpr std::uint32_t PURGE_RXCLEAR = 8;
inline constexpr std::uint32_t PURGE_TXCLEAR = 4;
inline constexpr std::uint32_t MAXDWORD = 0xFFFFFFFFu;
inline constexpr std::uint8_t MARKPARITY = 3;
inline constexpr std::uint8_t SPACEPARITY = 4;

// Bits of DCB::Flags that the terminal layer maps; the others are reported as 0 and ignored.
inline constexpr std::uint32_t DCB_FBINARY = 0x1;
inline constexpr std::uint32_t DCB_FPARITY = 0x2;       // input parity checking (INPCK)
inline constexpr std::uint32_t DCB_FOUTXCTSFLOW = 0x4;  // hardware flow control (CRTSCTS)
inline constexpr std::uint32_t DCB_RTS_CONTROL_HANDSHAKE = 0x2000;  // reported with CRTSCTS

// Line settings, laid out as the Windows record (28 bytes).
struct DCB {
    std::uint32_t DCBlength = 0;
    std::uint32_t BaudRate = 0;
    std::uint32_t Flags = 0;
    std::uint16_t wReserved = 0;
    std::uint16_t XonLim = 0;
    std::uint16_t XoffLim = 0;
    std::uint8_t ByteSize = 0;
    std::uint8_t Parity = 0;
    std::uint8_t StopBits = 0;
    char XonChar = 0;
    char XoffChar = 0;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
    std::uint16_t wReserved1 = 0;
};
static_assert(sizeof(DCB) == 28);

struct COMMTIMEOUTS {
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;
};

// `path` is a device path: "\\.\COM21" (also with one more backslash) names the COM folder entry
// COM21; any other text is taken as a COM name as it is. Returns null on failure.
HANDLE CreateFile(const std::string& path, std::uint32_t access, std::uint32_t share_mode,
                  std::uint32_t creation_disposition, std::uint32_t flags);
bool SetupComm(const HANDLE& handle, std::uint32_t in_queue, std::uint32_t out_queue);
bool GetCommState(const HANDLE& handle, DCB* dcb);
bool SetCommState(const HANDLE& handle, const DCB* dcb);
bool SetCommTimeouts(const HANDLE& handle, const COMMTIMEOUTS* timeouts);
bool PurgeComm(const HANDLE& handle, std::uint32_t flags);
bool ReadFile(const HANDLE& handle, void* buffer, std::uint32_t size, std::uint32_t* read);
bool WriteFile(const HANDLE& handle, const void* buffer, std::uint32_t size,
               std::uint32_t* written);
bool CloseHandle(const HANDLE& handle);
int GetLastError();

// Waits until the port has bytes to read, is closed or hung up, or `timeout_sec` has passed;
// returns at once for a closed or null handle. Lets an idle reader sleep instead of polling.
void WaitReadable(const HANDLE& handle, double timeout_sec);

}  // namespace portolan::platform::comm
