#include "tools/com0com/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace portolan::com0com {

namespace {

// The line settings of a side that no program holds: raw, with no translation of any byte in
// either direction and reads that wait for one byte, so a program that sets nothing up gets every
// byte as it was sent; and with IEXTEN, which a terminal in raw mode ignores but every program's
// raw set-up clears. Whatever the next program asks for is then a change; a request that changed
// nothing would be refused by the C library when it differs only in the parity or character size
// that a pseudo-terminal cannot hold. Only the speed and the line bits that mean nothing on a
// pseudo-terminal stay as the last program left them.
termios idle_settings(const termios& now) {
    termios idle = now;
    ::cfmakeraw(&idle);
    idle.c_iflag = 0;
    idle.c_oflag = 0;
    idle.c_lflag = IEXTEN;
    idle.c_cc[VMIN] = 1;
    idle.c_cc[VTIME] = 0;
    return idle;
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

Terminal::Terminal(UniqueFd master, std::string path)
    : master_(std::move(master)), path_(std::move(path)) {}

Terminal Terminal::make() {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        fail("cannot create a pseudo-terminal");
    }
    char name[128];
    if (::ptsname_r(master.get(), name, sizeof name) != 0) {
        fail("cannot name the pseudo-terminal");
    }
    if (!UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))) {
        fail(std::string("cannot open ") + name);
    }
    Terminal terminal(std::move(master), name);
    terminal.let_go(false);
    return terminal;
}

bool Terminal::held() const {
    pollfd p{master_.get(), 0, 0};
    return ::poll(&p, 1, 0) <= 0 || (p.revents & POLLHUP) == 0;
}

// A master's flush reaches only the terminal's incoming queue; the rest waits in the terminal's
// line discipline, which only a settings change with a flush clears. Without anything to clear,
// the settings are written only when they are not idle yet, so a side that a program merely
// looked at is not written at all. Whether a program holds the terminal is asked once more just
// before the write: one that opened it meanwhile keeps the settings it finds or makes.
void Terminal::let_go(bool clear) const {
    if (clear) {
        ::tcflush(master_.get(), TCOFLUSH);
    }
    termios now{};
    if (::tcgetattr(master_.get(), &now) != 0) {
        return;
    }
    const termios idle = idle_settings(now);
    if ((!clear && same_settings(idle, now)) || held()) {
        return;
    }
    ::tcsetattr(master_.get(), clear ? TCSAFLUSH : TCSANOW, &idle);
}

}  // namespace portolan::com0com
