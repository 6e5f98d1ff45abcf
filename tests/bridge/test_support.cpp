/*
 * Gives the bridge tests real operating system objects to work on: pseudo-terminals linked into a
 * temporary COM folder, reads and waits bounded by a deadline, and counts taken from /proc.
 * Creating a Pty also creates the folder and sets PORTOLAN_COM_DIR on first use. The read helpers
 * return what has arrived when time runs out, so callers compare the result instead of catching an
 * error. Recorder guards its state with one mutex, so callbacks and test threads may use it
 * together.
 */
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/comdir/com_dir.h"
#include "tests/support/temp_dir.h"

namespace portolan::test {

namespace fs = std::filesystem;

namespace {

// The member is built before the constructor body runs, so the folder's path is ready when the
// variable is set.
struct ComDir {
    portolan::testing::TempDir dir;
    ComDir() { ::setenv("PORTOLAN_COM_DIR", dir.path().c_str(), 1); }
};

// Skips names starting with a dot, which covers "." and "..", and gives 0 for a directory that
// cannot be opened.
std::size_t count_entries(const char* dir) {
    std::size_t n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') {
                ++n;
            }
        }
        ::closedir(d);
    }
    return n;
}

}  // namespace

const fs::path& test_com_dir() {
    static ComDir dir;
    return dir.dir.path();
}

Pty::Pty(const std::string& com_name) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        throw std::runtime_error("posix_openpt failed");
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        throw std::runtime_error("ptsname failed");
    }
    slave_path_ = name;
    // Raw mode keeps the terminal from echoing, translating or line-buffering bytes before a port
    // is opened on it.
    termios tio{};
    ::tcgetattr(master_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master_, TCSANOW, &tio);
    link_ = test_com_dir() / com_name;
    std::error_code ec;
    // create_symlink throws if the name exists, so a link left under the same COM name goes first.
    fs::remove(link_, ec);
    fs::create_symlink(slave_path_, link_);
}

Pty::~Pty() {
    hang_up();
    std::error_code ec;
    fs::remove(link_, ec);
}

void Pty::hang_up() {
    if (master_ >= 0) {
        ::close(master_);
        // Makes a second call harmless: the destructor calls this again, and the old number may by
        // then belong to another descriptor.
        master_ = -1;
    }
}

void Pty::write_all(const Bytes& data) {
    std::size_t off = 0;
    while (off < data.size()) {
        const ssize_t n = ::write(master_, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("pty write failed");
        }
        // A write may take only part of the data, so the next one starts after the bytes already
        // accepted.
        off += static_cast<std::size_t>(n);
    }
}

Bytes Pty::read_exact(std::size_t n, double timeout_sec) {
    Bytes out;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_sec);
    while (out.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The remainder is cut to whole milliseconds, so less than 1 ms left ends the wait.
        if (left.count() <= 0) {
            break;
        }
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        std::uint8_t buf[4096];
        // Asks for no more than is still missing, leaving later bytes for the next call.
        const ssize_t got = ::read(master_, buf, std::min(sizeof buf, n - out.size()));
        if (got <= 0) {
            break;
        }
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

Bytes all_byte_values(std::size_t repeat) {
    Bytes out;
    for (std::size_t r = 0; r < repeat; ++r) {
        for (int v = 0; v < 256; ++v) {
            out.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return out;
}

Bytes read_exact(net::TcpSocket& sock, std::size_t n, double timeout_sec) {
    Bytes out;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_sec);
    while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
        pollfd p{sock.fd(), POLLIN, 0};
        // Polls in 50 ms slices so that the deadline is checked again while the socket is quiet.
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        std::uint8_t buf[4096];
        const std::size_t got = sock.recv_some(buf, std::min(sizeof buf, n - out.size()));
        if (got == 0) {
            break;
        }
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

bool wait_until(const std::function<bool()>& pred, double timeout_sec) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_sec);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // One last look, so a condition met during the final sleep still counts. The predicate
            // therefore runs repeatedly and must allow that.
            return pred();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::size_t open_fd_count() {
    // The count includes the descriptor opened for the listing itself, which cancels out when two
    // counts are compared.
    return count_entries("/proc/self/fd");
}
std::size_t thread_count() {
    return count_entries("/proc/self/task");
}

void Recorder::log(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
}

void Recorder::status() {
    std::lock_guard lock(mutex_);
    ++status_count_;
}

std::vector<std::string> Recorder::lines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can walk it while logging continues.
    return lines_;
}

int Recorder::status_count() const {
    std::lock_guard lock(mutex_);
    return status_count_;
}

bool Recorder::has_line(const std::string& line) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

}  // namespace portolan::test
