// Bridge benchmark: the same path (a pseudo-terminal whose far side is bridged to a TCP server on
// loopback) served once by PortolanBridge and once by socat, measured in one run:
//   rtt1/rtt64   request/response round trips of 1 and 64 bytes through an echo server
//   throughput   bulk bytes one way (COM to TCP) into a counting sink
//   idle cpu     CPU time per second of 50 idle sessions
// Prints "RESULT <figure> portolan=<v> socat=<v>" lines. Arguments (rtt, throughput, idle) run
// only the named groups.
//
// Both sides get the same terminal settings (raw, checked: only the unused line speed differs)
// and move bytes the same way. socat runs as it does by default (8 KiB blocks, so it reads as
// much as the terminal holds, about 4 KiB, at once); one more line gives the throughput of socat
// copying in blocks of 512 bytes, the bridge's own chunk size, which is the same work per system
// call.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/portolan_bridge.h"
#include "platform/net/tcp.h"
#include "platform/sched/cpu_rotation.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using portolan::PortConfig;
using portolan::PortolanBridge;
using portolan::net::TcpListener;
using portolan::net::TcpSocket;

extern char** environ;

namespace {

const std::string kHost = portolan::testing::test_host(10);
constexpr int kRoundTrips = 2000;
// 16 MiB, or 16,777,216 bytes: exactly 256 of the 65,536-byte blocks that throughput_mbps writes.
// Keep it a multiple of the block, or more bytes are sent than the rate is worked out from.
constexpr std::size_t kBulkBytes = 16u << 20;
constexpr int kIdleSessions = 50;
constexpr double kIdleWindowSec = 3.0;
constexpr int kSocatBlock = 512;
constexpr int kSocatDefaultBlock = 8192;

// A TCP server on loopback: echoes, or only counts what it receives.
class Server {
  public:
    // Port 0 asks the system for a free port, which port() then reports. The thread starts in the
    // body, not in the initializer list, because accept_loop uses mutex_, conns_ and workers_,
    // which are declared after acceptor_ and would not exist yet.
    explicit Server(bool echo) : echo_(echo), listener_(kHost, 0, 128) {
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    // The order matters: once the acceptor is joined, nothing adds to conns_ or workers_; shutting
    // the sockets then wakes workers blocked in recv_some, so their joins can end. Holding mutex_
    // during the joins cannot deadlock, since serve never takes it.
    ~Server() {
        listener_.shutdown();
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (auto& c : conns_) {
            c->shutdown_both();
        }
        for (auto& t : workers_) {
            t.join();
        }
    }
    int port() const { return listener_.port(); }
    std::uint64_t received() const { return received_.load(); }

  private:
    void accept_loop() {
        for (;;) {
            auto conn = listener_.accept(-1);
            if (!conn) {
                return;
            }
            // Shared between conns_ and the worker: the destructor can still call shutdown_both on
            // a connection whose worker has already returned.
            auto shared = std::make_shared<TcpSocket>(std::move(*conn));
            std::lock_guard lock(mutex_);
            conns_.push_back(shared);
            workers_.emplace_back([this, shared] { serve(*shared); });
        }
    }
    void serve(TcpSocket& conn) {
        std::vector<std::uint8_t> buf(65536);
        try {
            for (;;) {
                const std::size_t n = conn.recv_some(buf.data(), buf.size());
                if (n == 0) {
                    return;
                }
                // Counted before the echo and summed over all connections, never reset, so readers
                // compare against a count taken earlier. Atomic because the measuring thread reads
                // it while workers add to it.
                received_ += n;
                if (echo_) {
                    conn.send_all(buf.data(), n);
                }
            }
        } catch (const std::exception&) {
        }
    }

    const bool echo_;
    TcpListener listener_;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<TcpSocket>> conns_;
    std::vector<std::thread> workers_;
    std::atomic<std::uint64_t> received_{0};
};

// A pseudo-terminal: the master is the user's side; the slave is what the bridge opens.
class Pty {
  public:
    Pty() {
        // O_CLOEXEC keeps spawned socat processes from inheriting the master; an inherited copy
        // would hold the terminal open after ~Pty closes it. O_NOCTTY keeps it from becoming the
        // controlling terminal.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            throw std::runtime_error("posix_openpt failed");
        }
        char name[128];
        ::ptsname_r(master_, name, sizeof name);
        slave_ = name;
        // Raw mode from the start: otherwise the line discipline would echo bytes back to the
        // master, translate some and hold input until a newline.
        termios tio{};
        ::tcgetattr(master_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(master_, TCSANOW, &tio);
    }
    ~Pty() { ::close(master_); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    const std::string& slave() const { return slave_; }
    int fd() const { return master_; }

    // A write may take only part of the block, so the loop advances by what was accepted. The
    // descriptor is blocking: when the terminal is full, the write waits for the bridge to read,
    // which is how the bulk test is paced.
    void write_all(const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(master_, p, n);
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw std::runtime_error("pty write failed");
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }
    // A reply may arrive in pieces, so reading goes on until n bytes are in. The 5 s limit applies
    // to each wait for more bytes, not to the whole reply.
    void read_exact(std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            pollfd pfd{master_, POLLIN, 0};
            if (::poll(&pfd, 1, 5000) <= 0) {
                throw std::runtime_error("round trip timed out");
            }
            const ssize_t r = ::read(master_, p, n);
            if (r <= 0) {
                throw std::runtime_error("pty read failed");
            }
            p += r;
            n -= static_cast<std::size_t>(r);
        }
    }

  private:
    int master_ = -1;
    std::string slave_;
};

// One bridged path of either kind.
class Path {
  public:
    virtual ~Path() = default;
    // A base member, so it is destroyed after the derived destructor has run: the bridge or socat
    // is stopped before the terminal closes.
    Pty pty;
};

class PortolanPath : public Path {
  public:
    // `pump_cpu` as the program's session factory gives it.
    PortolanPath(const std::string& com_name, int port, std::optional<int> pump_cpu) {
        // main must have set PORTOLAN_COM_DIR before any path is built. The link gives the slave
        // the COM name that the row carries; a leftover link is removed first because
        // create_symlink fails on an existing name.
        const fs::path link = fs::path(std::getenv("PORTOLAN_COM_DIR")) / com_name;
        fs::remove(link);
        fs::create_symlink(pty.slave(), link);
        bridge_ = PortolanBridge::create([](const std::string&) {}, [] {}, portolan::system_clock(),
                                         {}, pump_cpu);
        PortConfig row;
        row.bridge_com = com_name;
        row.baud = 115200;
        row.data_bits = 8;
        row.parity = "N";
        row.stop_bits = 1;
        row.host = kHost;
        row.tcp_port = port;
        if (!bridge_->start(row)) {
            throw std::runtime_error("bridge start cancelled");
        }
    }
    ~PortolanPath() override { bridge_->stop(); }

  private:
    std::shared_ptr<PortolanBridge> bridge_;
};

class SocatPath : public Path {
  public:
    SocatPath(int port, int block = kSocatDefaultBlock) {
        const std::string a = "FILE:" + pty.slave() + ",raw,echo=0";
        // nodelay turns off Nagle's algorithm, which could otherwise hold back small requests and
        // distort the round trips.
        const std::string b = "TCP:" + kHost + ":" + std::to_string(port) + ",nodelay";
        std::vector<std::string> args = {"socat", "-b", std::to_string(block), a, b};
        // argv points into the strings of args, so args must stay unchanged until the spawn has
        // returned.
        std::vector<char*> argv;
        for (auto& s : args) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
        // Success means only that the process was started, not that it has opened the terminal or
        // connected; callers wait for a first byte before measuring.
        if (::posix_spawnp(&pid_, "socat", nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start socat");
        }
    }
    ~SocatPath() override {
        ::kill(pid_, SIGTERM);
        // Waiting after SIGTERM reaps the child and makes sure it is gone before the terminal
        // closes and the next measurement begins.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// Waits until a path carries bytes end to end (socat connects on its own time).
void warm_up(Path& path) {
    std::uint8_t b = 0x5A;
    for (int i = 0; i < 100; ++i) {
        path.pty.write_all(&b, 1);
        path.pty.read_exact(&b, 1);
    }
}

struct Rtt {
    double p50_us;
    double p99_us;
};

Rtt round_trips(Path& path, std::size_t size) {
    std::vector<std::uint8_t> out(size), in(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Since 7 is odd, the 64 values 1, 8, 15 and so on up to 186 (442 modulo 256) all differ,
        // so a lost, repeated or swapped byte shows in the comparison.
        out[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    std::vector<double> us;
    us.reserve(kRoundTrips);
    for (int i = 0; i < kRoundTrips; ++i) {
        const auto t0 = Clock::now();
        path.pty.write_all(out.data(), size);
        path.pty.read_exact(in.data(), size);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        // Compared after the clock was read, so the check is not part of the sample.
        if (in != out) {
            throw std::runtime_error("round trip corrupted the bytes");
        }
    }
    std::sort(us.begin(), us.end());
    // With 2000 sorted samples these are indexes 1000 and 1980, so 19 samples lie above the p99
    // figure.
    return {us[us.size() / 2], us[static_cast<std::size_t>(us.size() * 0.99)]};
}

double throughput_mbps(Path& path, const Server& sink) {
    // The sink serves several paths in turn, so only the growth from here counts.
    const std::uint64_t start_count = sink.received();
    std::vector<std::uint8_t> block(65536);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i);
    }
    const auto t0 = Clock::now();
    for (std::size_t sent = 0; sent < kBulkBytes; sent += block.size()) {
        path.pty.write_all(block.data(), block.size());
    }
    const auto limit = Clock::now() + std::chrono::seconds(60);
    // The last write returns while bytes are still buffered in the terminal and the socket, so
    // timing ends only when the sink has them all. The 60 s limit starts after the writes.
    while (sink.received() - start_count < kBulkBytes) {
        if (Clock::now() > limit) {
            throw std::runtime_error("bulk transfer stalled");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double sec = std::chrono::duration<double>(Clock::now() - t0).count();
    // Megabytes of 10^6 bytes: 16,777,216 bytes in 0.1 s give 167.8.
    return static_cast<double>(kBulkBytes) / sec / 1e6;
}

double socat_throughput_mbps(const Server& sink, int block) {
    SocatPath path(sink.port(), block);
    // socat connects on its own time: one byte through the whole path before timing starts.
    const std::uint64_t before = sink.received();
    const std::uint8_t b = 0;
    path.pty.write_all(&b, 1);
    const auto limit = Clock::now() + std::chrono::seconds(5);
    // The sink never answers, so warm_up cannot be used here. The probe byte has been counted when
    // the loop ends and stays out of the measured bytes.
    while (sink.received() == before) {
        if (Clock::now() > limit) {
            throw std::runtime_error("socat did not connect");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return throughput_mbps(path, sink);
}

// User plus system time of every thread in this process, so the bridges and the in-process servers
// are counted together.
double self_cpu_sec() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double process_cpu_sec(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold spaces or brackets, so fields are
    // split only after the last one.
    const std::size_t close = stat.rfind(')');
    std::vector<std::string> fields;
    std::string cur;
    for (std::size_t i = close + 2; i < stat.size(); ++i) {
        if (stat[i] == ' ') {
            fields.push_back(cur);
            cur.clear();
        } else {
            cur += stat[i];
        }
    }
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    // Index 0 is field 3, so fields 14 and 15 are at 11 and 12. If the file could not be read
    // there are no fields and at() throws. With 100 ticks per second, 150 + 50 ticks are 2 s.
    return (std::stod(fields.at(11)) + std::stod(fields.at(12))) / ticks;
}

double idle_cpu_portolan(int port, portolan::platform::CpuRotation& pump_cpus) {
    std::vector<std::unique_ptr<PortolanPath>> paths;
    for (int i = 0; i < kIdleSessions; ++i) {
        paths.push_back(std::make_unique<PortolanPath>("COM" + std::to_string(200 + i), port,
                                                       pump_cpus.next()));
    }
    for (auto& p : paths) {
        warm_up(*p);
    }
    // Lets the work left over from the warm-up die down before the first reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double c0 = self_cpu_sec();
    std::this_thread::sleep_for(std::chrono::duration<double>(kIdleWindowSec));
    const double c1 = self_cpu_sec();
    // CPU milliseconds per second for all sessions together: 0.03 s used in the 3 s window gives
    // 10.
    return (c1 - c0) * 1000.0 / kIdleWindowSec;
}

double idle_cpu_socat(int port) {
    std::vector<std::unique_ptr<SocatPath>> paths;
    for (int i = 0; i < kIdleSessions; ++i) {
        paths.push_back(std::make_unique<SocatPath>(port));
    }
    for (auto& p : paths) {
        warm_up(*p);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Each socat is a process of its own, which self_cpu_sec does not cover, so their times are
    // read one by one and summed.
    double c0 = 0;
    for (auto& p : paths) {
        c0 += process_cpu_sec(p->pid());
    }
    const double s0 = self_cpu_sec();
    std::this_thread::sleep_for(std::chrono::duration<double>(kIdleWindowSec));
    double c1 = 0;
    for (auto& p : paths) {
        c1 += process_cpu_sec(p->pid());
    }
    const double s1 = self_cpu_sec();  // the in-process server, for the same footing
    return ((c1 - c0) + (s1 - s0)) * 1000.0 / kIdleWindowSec;
}

void result(const char* figure, double portolan, double socat) {
    std::printf("RESULT %s portolan=%.2f socat=%.2f\n", figure, portolan, socat);
    // Flushed at once, so finished figures are out even if a later group fails while stdout is a
    // pipe.
    std::fflush(stdout);
}

}  // namespace

// With arguments, runs only the named groups of figures: rtt, throughput, idle.
bool wanted(int argc, char** argv, const char* group) {
    if (argc < 2) {
        return true;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], group) == 0) {
            return true;
        }
    }
    return false;
}

int main(int argc, char** argv) {
    try {
        ::signal(SIGPIPE, SIG_IGN);
        char tmpl[] = "/tmp/portolan-bench-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        ::setenv("PORTOLAN_COM_DIR", tmpl, 1);
        // Declared before the servers and paths, so it is destroyed after them, also when an
        // exception unwinds: the links stay until every bridge has stopped.
        struct Cleanup {
            std::string dir;
            ~Cleanup() { fs::remove_all(dir); }
        } cleanup{tmpl};

        Server echo(true);
        Server sink(false);
        portolan::platform::CpuRotation pump_cpus;

        if (wanted(argc, argv, "rtt")) {
            Rtt p1, p64, s1, s64;
            {
                // The inner blocks end one path before the other starts, so the two never compete
                // for the CPU.
                PortolanPath path("COM100", echo.port(), pump_cpus.next());
                warm_up(path);
                p1 = round_trips(path, 1);
                p64 = round_trips(path, 64);
            }
            {
                SocatPath path(echo.port());
                warm_up(path);
                s1 = round_trips(path, 1);
                s64 = round_trips(path, 64);
            }
            result("rtt1_p50_us", p1.p50_us, s1.p50_us);
            result("rtt1_p99_us", p1.p99_us, s1.p99_us);
            result("rtt64_p50_us", p64.p50_us, s64.p50_us);
            result("rtt64_p99_us", p64.p99_us, s64.p99_us);
        }

        if (wanted(argc, argv, "throughput")) {
            double pt = 0;
            double st = 0;
            {
                PortolanPath path("COM101", sink.port(), pump_cpus.next());
                pt = throughput_mbps(path, sink);
            }
            st = socat_throughput_mbps(sink, kSocatDefaultBlock);
            const double st_same_blocks = socat_throughput_mbps(sink, kSocatBlock);
            result("throughput_MBps", pt, st);
            result("throughput_MBps_socat_512_blocks", pt, st_same_blocks);
        }

        if (wanted(argc, argv, "idle")) {
            const double pi = idle_cpu_portolan(echo.port(), pump_cpus);
            const double si = idle_cpu_socat(echo.port());
            // The session count is fixed text here, so change it together with kIdleSessions.
            result("idle_cpu_ms_per_s_50_sessions", pi, si);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bridge_bench: %s\n", e.what());
        return 1;
    }
}
