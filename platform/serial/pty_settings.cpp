#include "platform/serial/pty_settings.h"

#include <linux/major.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace portolan::platform::comm {

namespace {

// The character size, the parity and the receiver switch belong to a real line; the driver
// clears or forces them whatever was asked. PARODD and CMSPAR mean nothing without PARENB.
constexpr tcflag_t kLineOnlyBits = CSIZE | PARENB | PARODD | CMSPAR | CREAD;

constexpr unsigned kPtmxMinor = 2;  // /dev/ptmx among the auxiliary terminals

}  // namespace

bool is_pseudo_terminal(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return false;
    }
    const unsigned maj = major(st.st_rdev);
    return (maj >= UNIX98_PTY_MASTER_MAJOR &&
            maj < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT) ||
           maj == PTY_MASTER_MAJOR || maj == PTY_SLAVE_MAJOR ||
           (maj == TTYAUX_MAJOR && minor(st.st_rdev) == kPtmxMinor);
}

bool pty_holds(const termios& asked, const termios& held) {
    return asked.c_iflag == held.c_iflag && asked.c_oflag == held.c_oflag &&
           asked.c_lflag == held.c_lflag &&
           (asked.c_cflag & ~kLineOnlyBits) == (held.c_cflag & ~kLineOnlyBits) &&
           std::equal(std::begin(asked.c_cc), std::end(asked.c_cc), std::begin(held.c_cc)) &&
           cfgetispeed(&asked) == cfgetispeed(&held) && cfgetospeed(&asked) == cfgetospeed(&held);
}

bool apply_settings(int fd, const termios& tio, const ApplyCall& apply) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if ((apply ? apply(fd, tio) : ::tcsetattr(fd, TCSANOW, &tio)) == 0) {
            return true;
        }
        const int error = errno;
        termios held{};
        if (error != EINVAL || !is_pseudo_terminal(fd) || ::tcgetattr(fd, &held) != 0) {
            errno = error;
            return false;
        }
        if (pty_holds(tio, held)) {
            return true;
        }
        errno = error;
    }
    return false;
}

}  // namespace portolan::platform::comm
