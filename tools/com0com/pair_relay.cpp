#include "tools/com0com/pair_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/comdir/com_dir.h"
#include "tools/com0com/side_watch.h"

namespace portolan::com0com {

namespace fs = std::filesystem;

namespace {

constexpr int kReadyFd = 3;
constexpr std::size_t kBufferCap = 64 * 1024;

// One side of the pair. The relay holds only its master: while no program holds the side, the
// master reports a hang-up, and that is how the relay learns that the last program closed it.
struct Terminal {
    int master = -1;
    std::string path;
    bool free = true;  // no program holds the side: the master stays out of the poll meanwhile
    bool delivered = false;  // bytes went into the side's terminal since it was last cleared
};

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

[[noreturn]] void fail(const std::string& what) {
    write_all(kReadyFd, what + ": " + std::strerror(errno) + "\n");
    ::_exit(1);
}

// The line settings of a side that no program holds: raw, with no translation of any byte in
// either direction and reads that wait for one byte, so a program that sets nothing up gets every
// byte as it was sent; and with IEXTEN, which a terminal in raw mode ignores but every program's
// raw set-up clears. Whatever the next program asks for is then a change; a request that changed
// nothing would be refused by the C library when it differs only in the parity or character size
// that a pseudo-terminal cannot hold. Only the speed and the line bits that mean nothing on a
// pseudo-terminal stay as the last program left them. The master's calls reach the settings of its
// terminal.
//
// A program may open the side again and set it up between the read and the write here, and then
// holds these settings instead of its own. They are what a program of a byte line asks for anyway,
// so its reads and writes go on as before: in particular a read that finds nothing is never taken
// for a hang-up, as it would be with a read threshold of 0.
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

// Gives a side that its last program let go of its idle settings. With `clear`, what its terminal
// still holds for a reader goes too: a program that opens the side reads only what is sent after
// its open. A master's flush reaches only the terminal's incoming queue; the rest waits in the
// terminal's line discipline, which only a settings change with a flush clears.
//
// Without anything to clear, the settings are written only when they are not idle yet, so a side
// that a program merely looked at is never written under the next one.
void let_go(int master, bool clear) {
    termios now{};
    if (::tcgetattr(master, &now) != 0) {
        return;
    }
    const termios idle = idle_settings(now);
    if (clear) {
        ::tcflush(master, TCOFLUSH);
        ::tcsetattr(master, TCSAFLUSH, &idle);
    } else if (!same_settings(idle, now)) {
        ::tcsetattr(master, TCSANOW, &idle);
    }
}

// Whether a program holds the side at this moment; the master of a terminal that no program holds
// reports a hang-up.
bool held(const Terminal& t) {
    pollfd p{t.master, 0, 0};
    return ::poll(&p, 1, 0) <= 0 || (p.revents & POLLHUP) == 0;
}

// A new terminal is opened and closed once, so that its master reports the hang-up of a side
// that no program holds from the start, as after any program's close.
Terminal open_terminal() {
    Terminal t;
    t.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (t.master < 0 || ::grantpt(t.master) != 0 || ::unlockpt(t.master) != 0) {
        fail("cannot create a pseudo-terminal");
    }
    char name[128];
    if (::ptsname_r(t.master, name, sizeof name) != 0) {
        fail("cannot name the pseudo-terminal");
    }
    t.path = name;
    const int side = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (side < 0) {
        fail("cannot open " + t.path);
    }
    ::close(side);
    let_go(t.master, false);
    return t;
}

// Removes a link only while it still points at our terminal: a name someone else took over
// stays.
void remove_link(const std::string& port, const std::string& device) {
    std::error_code ec;
    const fs::path link = platform::com_entry_path(port);
    if (fs::read_symlink(link, ec) == fs::path(device) && !ec) {
        fs::remove(link, ec);
    }
}

// Whether `path` still names the record file this relay holds locked. A folder cleared under a
// running pair (a session's runtime folder removed at log-out) takes the record away, and a relay
// that nobody can find any more could never be removed.
bool record_is_ours(const fs::path& path, int lock) {
    struct stat held {};
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) {
        return errno != ENOENT;
    }
    return ::fstat(lock, &held) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

constexpr auto kRecordCheckInterval = std::chrono::seconds(1);
// Without inotify, how often a free side's master is looked at again for a program that opened it.
constexpr auto kFreeSideRecheck = std::chrono::milliseconds(50);

// Reads what the side's master holds into `buffer`, as far as the buffer has room. After a hang-up
// everything left is read, however much (no more than the terminal's own buffers), so the side
// can be let go of; what finds no room is dropped. False once no program holds the side any more.
bool read_side(const Terminal& t, std::string& buffer, bool hung_up) {
    char chunk[16384];
    do {
        const std::size_t room = buffer.size() < kBufferCap ? kBufferCap - buffer.size() : 0;
        const std::size_t want = hung_up ? sizeof chunk : std::min(sizeof chunk, room);
        if (want == 0) {
            return true;
        }
        const ssize_t n = ::read(t.master, chunk, want);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EIO) {
            return false;  // nothing left, and the last program has closed the side
        }
        if (n <= 0) {
            return true;
        }
        buffer.append(chunk, std::min(static_cast<std::size_t>(n), room));
    } while (hung_up);
    return true;
}

// Relays until a stop signal arrives or the record is no longer ours. A side that its last
// program has closed loses what was on its way to it and gets its idle settings back; its master
// is polled again once a program opens the side.
void relay_loop(Terminal& a, Terminal& b, SideWatch& watch, int signals,
                const fs::path& record_path, int lock) {
    const std::array<Terminal*, 2> sides{&a, &b};
    std::array<std::string, 2> towards;  // read from the other side, to be written to this one
    auto next_check = std::chrono::steady_clock::now() + kRecordCheckInterval;
    auto next_recheck = std::chrono::steady_clock::now();
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (now >= next_check) {
            if (!record_is_ours(record_path, lock)) {
                return;
            }
            next_check = now + kRecordCheckInterval;
        }
        std::array<pollfd, 4> fds{};
        fds[0] = {signals, POLLIN, 0};
        for (std::size_t i = 0; i < sides.size(); ++i) {
            short events = 0;
            if (towards[1 - i].size() < kBufferCap) {
                events |= POLLIN;
            }
            if (!towards[i].empty()) {
                events |= POLLOUT;
            }
            fds[1 + i] = {sides[i]->free ? -1 : sides[i]->master, events, 0};
        }
        fds[3] = {watch.fd(), POLLIN, 0};
        auto wake = next_check;
        if (!watch.active() && (a.free || b.free)) {
            wake = std::min(wake, next_recheck);
        }
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(wake - std::chrono::steady_clock::now());
        if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait.count(), 0))) <
            0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        std::array<bool, 2> opened{false, false};
        now = std::chrono::steady_clock::now();
        if (fds[3].revents != 0) {
            opened = watch.read_opens();
        } else if (!watch.active() && now >= next_recheck) {
            opened = {true, true};
            next_recheck = now + kFreeSideRecheck;
        }
        for (std::size_t i = 0; i < sides.size(); ++i) {
            Terminal& t = *sides[i];
            // A side opened again is read again; if its program has already gone, the read says so.
            if (opened[i]) {
                t.free = false;
            }
            if (!t.free && !read_side(t, towards[1 - i], (fds[1 + i].revents & POLLHUP) != 0)) {
                t.free = true;
                towards[i].clear();
                let_go(t.master, t.delivered);
                t.delivered = false;
            }
        }
        // Like a line whose far end does not listen, a side that no program holds loses what is
        // sent toward it: nothing waits for the next program. Whether a program holds it is asked
        // now, not taken from the last poll, so nothing is lost toward a program that has just
        // opened the side.
        for (std::size_t i = 0; i < sides.size(); ++i) {
            Terminal& t = *sides[i];
            if (towards[i].empty()) {
                continue;
            }
            if (!held(t)) {
                towards[i].clear();
                continue;
            }
            const ssize_t n = ::write(t.master, towards[i].data(), towards[i].size());
            if (n > 0) {
                towards[i].erase(0, static_cast<std::size_t>(n));
                t.delivered = true;
            }
        }
    }
}

}  // namespace

void run_relay(platform::PairRecord record, int ready_fd) {
    // Only the readiness pipe survives; the caller's output pipes and every other descriptor go,
    // so whoever waits for the caller's output is not kept waiting by us.
    if (ready_fd != kReadyFd) {
        ::dup2(ready_fd, kReadyFd);
    }
    ::closefrom(kReadyFd + 1);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (null > 2) {
            ::close(null);
        }
    }
    ::fcntl(kReadyFd, F_SETFD, FD_CLOEXEC);
    if (::chdir("/") != 0) {
        fail("chdir");
    }
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &stop, nullptr);
    const int signals = ::signalfd(-1, &stop, SFD_CLOEXEC);
    if (signals < 0) {
        fail("signalfd");
    }

    Terminal a = open_terminal();
    Terminal b = open_terminal();
    SideWatch watch({a.path, b.path});
    record.relay_pid = ::getpid();
    record.a.device = a.path;
    record.b.device = b.path;

    // The record appears whole and already locked: written under a temporary name, then renamed.
    const fs::path final_path = platform::pair_record_path(record.number);
    const fs::path temp_path = final_path.string() + ".tmp";
    const int lock = ::open(temp_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        fail("cannot write " + temp_path.string());
    }
    write_all(lock, platform::format_pair_record(record));
    if (::rename(temp_path.c_str(), final_path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp_path.c_str());
        errno = saved;
        fail("cannot write " + final_path.string());
    }
    for (const auto* side : {&record.a, &record.b}) {
        if (::symlink(side->device.c_str(), platform::com_entry_path(side->port).c_str()) != 0) {
            const int saved = errno;
            remove_link(record.a.port, record.a.device);
            ::unlink(final_path.c_str());
            errno = saved;
            fail("cannot link " + side->port);
        }
    }
    // When nobody waits for the answer any more, the pair was reported as failed: undo it.
    if (::write(kReadyFd, "ok\n", 3) != 3) {
        remove_link(record.a.port, record.a.device);
        remove_link(record.b.port, record.b.device);
        ::unlink(final_path.c_str());
        ::_exit(1);
    }
    ::close(kReadyFd);

    relay_loop(a, b, watch, signals, final_path, lock);

    remove_link(record.a.port, record.a.device);
    remove_link(record.b.port, record.b.device);
    if (record_is_ours(final_path, lock)) {
        ::unlink(final_path.c_str());
    }
    ::_exit(0);
}

}  // namespace portolan::com0com
