/*
 * Offers Win32-style serial port calls on top of Linux terminals. CreateFile opens the terminal
 * without blocking and pairs it with an eventfd in a shared SerialDevice; reads and writes then do
 * their waiting in poll on both descriptors, so a CloseHandle from another thread can end a wait.
 * Closing marks the device and wakes its waiters, but the descriptors stay open until the last
 * HANDLE copy goes, so a call still running cannot meet a reused descriptor number. Failing calls
 * leave an errno value for GetLastError, kept per thread.
 */
#include "platform/serial/comm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string_view>

#include "core/unique_fd.h"
#include "platform/comdir/com_dir.h"
#include "platform/serial/pty_settings.h"
#include "platform/serial/termios_map.h"

namespace portolan::platform::comm {

namespace {

// Written on failure only: a successful call leaves the earlier code in place, so it has meaning
// only straight after a call that returned false or a null handle.
thread_local int t_last_error = 0;

bool fail(int code) {
    t_last_error = code;
    return false;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline` for poll (never negative).
int ms_until(Clock::time_point deadline) {
    // Rounded up, so a remaining 0.3 ms becomes 1 and not 0, which WriteFile would take as an
    // expired deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// One open terminal: the descriptor, a wake-up descriptor that CloseHandle signals, and the
// time-outs. The descriptors are closed by the destructor, that is by the last HANDLE copy.
class SerialDevice {
  public:
    SerialDevice(UniqueFd fd, UniqueFd wake_fd)
        : fd_(std::move(fd)), wake_fd_(std::move(wake_fd)) {}

    int fd() const { return fd_.get(); }
    bool closed() const { return closed_.load(std::memory_order_acquire); }

    void close() {
        // The flag is set before the eventfd is written, so a woken waiter already sees closed().
        // The exchange lets only the first close write. The counter is not read back, so the
        // eventfd stays readable and later polls return at once too.
        if (!closed_.exchange(true, std::memory_order_acq_rel)) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
        }
    }

    // Waits for `events` on the port or for the close; returns the port's revents (0 on time-out
    // or close). timeout_ms < 0 waits without limit.
    short wait(short events, int timeout_ms) {
        pollfd fds[2] = {{fd_.get(), events, 0}, {wake_fd_.get(), POLLIN, 0}};
        for (;;) {
            const int rc = ::poll(fds, 2, timeout_ms);
            if (rc < 0 && errno == EINTR) {
                continue;
            }
            // A close wins over data that is ready at the same moment. Callers get 0 for both a
            // time-out and a close, and must ask closed() to tell them apart.
            if (rc <= 0 || closed()) {
                return 0;
            }
            return fds[0].revents;
        }
    }

    void set_timeouts(const COMMTIMEOUTS& t) {
        std::lock_guard lock(timeouts_lock_);
        timeouts_ = t;
    }
    COMMTIMEOUTS timeouts() {
        std::lock_guard lock(timeouts_lock_);
        return timeouts_;
    }

  private:
    // Never reset while the device lives: other threads poll them without a lock.
    const UniqueFd fd_;
    const UniqueFd wake_fd_;
    std::atomic<bool> closed_{false};
    std::mutex timeouts_lock_;
    COMMTIMEOUTS timeouts_{};
};

namespace {

// The COM name a device path stands for: the device-namespace prefix (four or five characters)
// is dropped.
std::string_view com_name_of(std::string_view path) {
    // The longer prefix has to be tried first: the shorter one also matches \\.\\COM3 and would
    // leave \COM3 as the name.
    for (std::string_view prefix : {std::string_view("\\\\.\\\\"), std::string_view("\\\\.\\")}) {
        if (path.substr(0, prefix.size()) == prefix) {
            return path.substr(prefix.size());
        }
    }
    return path;
}

// A usable handle, or false with EBADF (the system's answer to a closed or null handle).
bool usable(const HANDLE& handle) {
    // The null test comes first because closed() needs a device to ask.
    if (!handle || handle->closed()) {
        return fail(EBADF);
    }
    return true;
}

}  // namespace

HANDLE CreateFile(const std::string& path, std::uint32_t access, std::uint32_t share_mode,
                  std::uint32_t creation_disposition, std::uint32_t /*flags*/) {
    if (creation_disposition != OPEN_EXISTING) {
        fail(EINVAL);
        return nullptr;
    }
    // Stays read-only when neither access bit is given.
    int mode = O_RDONLY;
    if ((access & GENERIC_READ) != 0 && (access & GENERIC_WRITE) != 0) {
        mode = O_RDWR;
    } else if ((access & GENERIC_WRITE) != 0) {
        mode = O_WRONLY;
    }
    const std::string target = com_entry_path(com_name_of(path)).string();
    // O_NONBLOCK keeps the open from waiting for a carrier and makes idle reads and full writes
    // return EAGAIN, which leaves the waiting to poll. O_NOCTTY keeps the port from becoming the
    // process's controlling terminal.
    UniqueFd fd(::open(target.c_str(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        fail(errno);
        return nullptr;
    }
    // A share mode of 0 asks for sole use, expressed as an flock taken without waiting; a port
    // already locked is reported as EBUSY. The lock belongs to the open descriptor, so it lasts
    // until the last HANDLE copy is gone, not just until CloseHandle.
    if (share_mode == 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        fail(errno == EWOULDBLOCK ? EBUSY : errno);
        return nullptr;
    }
    UniqueFd wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_fd) {
        fail(errno);
        return nullptr;
    }
    return std::make_shared<SerialDevice>(std::move(fd), std::move(wake_fd));
}

bool SetupComm(const HANDLE& handle, std::uint32_t, std::uint32_t) {
    // Terminal queues have fixed sizes; there is nothing to set.
    return usable(handle);
}

bool GetCommState(const HANDLE& handle, DCB* dcb) {
    if (!usable(handle)) {
        return false;
    }
    termios tio{};
    if (::tcgetattr(handle->fd(), &tio) != 0) {
        return fail(errno);
    }
    dcb_from_termios(tio, *dcb);
    return true;
}

bool SetCommState(const HANDLE& handle, const DCB* dcb) {
    if (!usable(handle)) {
        return false;
    }
    termios tio{};
    // The current settings are the starting point for termios_from_dcb. The line itself is not
    // touched before apply_settings, so a DCB that is turned down leaves it as it was.
    if (::tcgetattr(handle->fd(), &tio) != 0) {
        return fail(errno);
    }
    if (!termios_from_dcb(*dcb, tio)) {
        return fail(errno);
    }
    if (!apply_settings(handle->fd(), tio)) {
        return fail(errno);
    }
    return true;
}

bool SetCommTimeouts(const HANDLE& handle, const COMMTIMEOUTS* timeouts) {
    if (!usable(handle)) {
        return false;
    }
    handle->set_timeouts(*timeouts);
    return true;
}

bool PurgeComm(const HANDLE& handle, std::uint32_t flags) {
    if (!usable(handle)) {
        return false;
    }
    const bool rx = (flags & PURGE_RXCLEAR) != 0;
    const bool tx = (flags & PURGE_TXCLEAR) != 0;
    // Flags without either clear bit count as success and flush nothing.
    if (!rx && !tx) {
        return true;
    }
    if (::tcflush(handle->fd(), rx && tx ? TCIOFLUSH : (rx ? TCIFLUSH : TCOFLUSH)) != 0) {
        return fail(errno);
    }
    return true;
}

bool ReadFile(const HANDLE& handle, void* buffer, std::uint32_t size, std::uint32_t* read) {
    *read = 0;
    if (!usable(handle)) {
        return false;
    }
    const COMMTIMEOUTS t = handle->timeouts();
    // This combination means "return what is already there", so the wait is skipped.
    const bool immediate = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                           t.ReadTotalTimeoutConstant == 0;
    if (!immediate && size > 0) {
        // The sum is made in 64 bits because the product of two 32-bit values may not fit in 32.
        // With a multiplier of 2, a constant of 50 and a size of 100 the wait is at most 250 ms;
        // the cap of 2^30 keeps the value within poll's int.
        const std::uint64_t total_ms =
            std::uint64_t{t.ReadTotalTimeoutMultiplier} * size + t.ReadTotalTimeoutConstant;
        // All zero means "until something comes"; the wait still ends when the port is closed.
        const int timeout_ms = total_ms == 0 && t.ReadIntervalTimeout == 0
                                   ? -1
                                   : static_cast<int>(std::min<std::uint64_t>(total_ms, 1u << 30));
        handle->wait(POLLIN, timeout_ms);
    }
    // The wait may have ended through a close, which its result does not show.
    if (handle->closed()) {
        return fail(EBADF);
    }
    // One successful read ends the call: it takes what is queued, up to size, and does not wait
    // for the rest.
    for (;;) {
        const ssize_t n = ::read(handle->fd(), buffer, size);
        if (n > 0) {
            *read = static_cast<std::uint32_t>(n);
            return true;
        }
        if (n == 0) {
            // The line hung up (the far side of the pair or the device went away).
            return size == 0 ? true : fail(EIO);
        }
        if (errno == EINTR) {
            continue;
        }
        // Nothing arrived in time: that is a success with a count of 0, not an error.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return true;
        }
        return fail(errno);
    }
}

bool WriteFile(const HANDLE& handle, const void* buffer, std::uint32_t size,
               std::uint32_t* written) {
    *written = 0;
    if (!usable(handle)) {
        return false;
    }
    const COMMTIMEOUTS t = handle->timeouts();
    const std::uint64_t total_ms =
        std::uint64_t{t.WriteTotalTimeoutMultiplier} * size + t.WriteTotalTimeoutConstant;
    const bool limited = total_ms != 0;
    // Fixed once for the whole call, so partial writes do not extend the time allowed. A total of
    // 0 means no limit, and the deadline is then not consulted.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(total_ms);
    const auto* p = static_cast<const unsigned char*>(buffer);
    std::uint32_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(handle->fd(), p + done, size - done);
        if (n > 0) {
            done += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            *written = done;
            return fail(errno);
        }
        const int timeout_ms = limited ? ms_until(deadline) : -1;
        if (limited && timeout_ms == 0) {
            break;  // the write time-out ran out: report what went
        }
        // The result is not needed: the loop tries the write again, and the deadline check above
        // ends it when time is up.
        handle->wait(POLLOUT, timeout_ms);
        if (handle->closed()) {
            *written = done;
            return fail(EBADF);
        }
    }
    *written = done;
    return true;
}

bool CloseHandle(const HANDLE& handle) {
    if (!handle) {
        return fail(EBADF);
    }
    // Only marks the device and wakes its waiters. Closing a second time also succeeds.
    handle->close();
    return true;
}

int GetLastError() {
    return t_last_error;
}

void WaitReadable(const HANDLE& handle, double timeout_sec) {
    if (!handle || handle->closed()) {
        return;
    }
    // Rounded up, so a short positive wait such as 0.0004 s becomes 1 ms and not an immediate
    // return. The caller is not told why the wait ended and learns it from the next ReadFile.
    const int timeout_ms = timeout_sec < 0 ? -1 : static_cast<int>(std::ceil(timeout_sec * 1000.0));
    handle->wait(POLLIN, timeout_ms);
}

}  // namespace portolan::platform::comm
