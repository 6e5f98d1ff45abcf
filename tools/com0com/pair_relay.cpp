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

namespace portolan::com0com {

namespace fs = std::filesystem;

namespace {

constexpr int kReadyFd = 3;
constexpr std::size_t kBufferCap = 64 * 1024;

struct Terminal {
    int master = -1;
    int slave = -1;  // held open so the master never sees a hang-up when the user side closes
    std::string path;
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
    t.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t.slave < 0) {
        fail("cannot open " + t.path);
    }
    // Raw until the user's program sets its own line settings: nothing echoed or translated.
    termios tio{};
    if (::tcgetattr(t.slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(t.slave, TCSANOW, &tio);
    }
    return t;
}

void reopen_slave(Terminal& t) {
    const int fresh = ::open(t.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fresh < 0) {
        ::poll(nullptr, 0, 50);
        return;
    }
    ::close(t.slave);
    t.slave = fresh;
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

struct Direction {
    int from = -1;
    int to = -1;
    std::string buffer;
};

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

// Relays until a stop signal arrives or the record is no longer ours.
void relay_loop(Terminal& a, Terminal& b, int signals, const fs::path& record_path, int lock) {
    std::array<Direction, 2> dirs{{{a.master, b.master, {}}, {b.master, a.master, {}}}};
    auto next_check = std::chrono::steady_clock::now() + kRecordCheckInterval;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_check) {
            if (!record_is_ours(record_path, lock)) {
                return;
            }
            next_check = now + kRecordCheckInterval;
        }
        std::array<pollfd, 3> fds{};
        fds[0] = {signals, POLLIN, 0};
        fds[1] = {a.master, 0, 0};
        fds[2] = {b.master, 0, 0};
        for (auto& d : dirs) {
            pollfd& src = d.from == a.master ? fds[1] : fds[2];
            pollfd& dst = d.to == a.master ? fds[1] : fds[2];
            if (d.buffer.size() < kBufferCap) {
                src.events |= POLLIN;
            }
            if (!d.buffer.empty()) {
                dst.events |= POLLOUT;
            }
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
            next_check - std::chrono::steady_clock::now());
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
        for (auto& d : dirs) {
            char chunk[16384];
            const std::size_t room = std::min(sizeof chunk, kBufferCap - d.buffer.size());
            if (room > 0) {
                const ssize_t n = ::read(d.from, chunk, room);
                if (n > 0) {
                    d.buffer.append(chunk, static_cast<std::size_t>(n));
                } else if (n < 0 && errno == EIO) {
                    // The terminal was hung up from the slave side: open it afresh so the master
                    // works again, and give the system a moment when even that fails.
                    Terminal& t = d.from == a.master ? a : b;
                    reopen_slave(t);
                }
            }
            if (!d.buffer.empty()) {
                const ssize_t n = ::write(d.to, d.buffer.data(), d.buffer.size());
                if (n > 0) {
                    d.buffer.erase(0, static_cast<std::size_t>(n));
                }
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

    relay_loop(a, b, signals, final_path, lock);

    remove_link(record.a.port, record.a.device);
    remove_link(record.b.port, record.b.device);
    if (record_is_ours(final_path, lock)) {
        ::unlink(final_path.c_str());
    }
    ::_exit(0);
}

}  // namespace portolan::com0com
