#include "tools/com0com/pair_relay.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/unique_fd.h"
#include "platform/comdir/com_dir.h"
#include "tools/com0com/relay_loop.h"
#include "tools/com0com/terminal.h"

namespace portolan::com0com {

namespace fs = std::filesystem;

namespace {

constexpr int kReadyFd = 3;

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

// Reports one line naming what failed to whoever waits for the pair, and ends.
[[noreturn]] void fail_with(const std::string& line) {
    write_all(kReadyFd, line + "\n");
    ::_exit(1);
}

[[noreturn]] void fail(const std::string& what) {
    fail_with(what + ": " + std::strerror(errno));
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
    const UniqueFd signals(::signalfd(-1, &stop, SFD_CLOEXEC));
    if (!signals) {
        fail("signalfd");
    }

    std::optional<Terminal> a;
    std::optional<Terminal> b;
    try {
        a = Terminal::make();
        b = Terminal::make();
    } catch (const std::system_error& e) {
        fail_with(e.what());
    }
    record.relay_pid = ::getpid();
    record.a.device = a->path();
    record.b.device = b->path();
    // The record appears whole and already locked: written under a temporary name, then renamed.
    const fs::path final_path = platform::pair_record_path(record.number);
    const fs::path temp_path = final_path.string() + ".tmp";
    const UniqueFd lock(::open(temp_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        fail("cannot write " + temp_path.string());
    }
    write_all(lock.get(), platform::format_pair_record(record));
    // The sides are watched before the pair is announced: an open made as soon as the pair is
    // there is seen.
    RelayLoop loop(*a, *b, signals.get(),
                   [&final_path, &lock] { return record_is_ours(final_path, lock.get()); });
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

    loop.run();

    remove_link(record.a.port, record.a.device);
    remove_link(record.b.port, record.b.device);
    if (record_is_ours(final_path, lock.get())) {
        ::unlink(final_path.c_str());
    }
    ::_exit(0);
}

}  // namespace portolan::com0com
