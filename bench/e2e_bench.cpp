// End-to-end benchmark: the real `portolan` program, started the way a user starts it (its own
// data folder, pairs made by the pair tool, a configuration of rows), moving bytes between the
// user side of each pair and simulated devices whose line echoes.
//   latency   request/response transactions of 8 bytes on the user side of one pair, through
//             the program, next to the same path with socat in the program's place (the
//             internal side of a pair bridged to TCP)
//   scale     100 rows on 100 devices, all started by the program: the time until every row is
//             connected, transaction latency with all rows busy at once next to one row alone,
//             the program's CPU use with every row idle (health checks included) and its
//             resident memory; the busy figures also with one socat per row in its place
// Prints "RESULT <figure> portolan=<v> <peer>=<v>" lines (the peer is socat, one row alone, or the
// goal). Arguments (latency, scale) run only the named groups; --rows N changes the row count.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.h"
#include "tests/integration/e2e_close.h"
#include "tests/integration/e2e_rig.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"
#include "tools/wt32sim/wt32_sim.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace portolan::e2e;
using portolan::UniqueFd;
using portolan::wt32sim::SimOptions;
using portolan::wt32sim::WT32Sim;

constexpr int kSamples = 1000;     // transactions per latency figure
constexpr int kBusySamples = 100;  // transactions per row while all rows are busy
constexpr double kIdleWindowSec = 20.0;
constexpr auto kConnectLimit = 120s;  // the bench gives up beyond this (the goal is 30 s)

// The user side of a pair, opened as a serial program opens it.
class UserPort {
  public:
    explicit UserPort(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        if (!fd_) {
            throw std::runtime_error("cannot open " + path.string());
        }
        termios tio{};
        ::tcgetattr(fd_.get(), &tio);
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B9600);
        ::tcsetattr(fd_.get(), TCSANOW, &tio);
    }

    // One request and its echoed answer; the time it took, or none when no full answer came.
    std::optional<double> transaction(std::chrono::milliseconds limit = 2000ms) {
        static const char request[8] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x04, 0x44, 0x09};
        ::tcflush(fd_.get(), TCIFLUSH);
        const auto start = Clock::now();
        if (::write(fd_.get(), request, sizeof request) != static_cast<ssize_t>(sizeof request)) {
            return std::nullopt;
        }
        std::size_t got = 0;
        char buf[64];
        const auto deadline = start + limit;
        while (got < sizeof request) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{fd_.get(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
            }
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

  private:
    UniqueFd fd_;
};

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
    std::size_t failed = 0;
};

Percentiles percentiles(std::vector<double> ms, std::size_t failed) {
    Percentiles out;
    out.failed = failed;
    if (ms.empty()) {
        return out;
    }
    std::sort(ms.begin(), ms.end());
    out.p50 = ms[ms.size() / 2];
    out.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    return out;
}

Percentiles measure(UserPort& port, int samples) {
    std::vector<double> ms;
    std::size_t failed = 0;
    for (int i = 0; i < samples; ++i) {
        if (auto t = port.transaction()) {
            ms.push_back(*t);
        } else {
            ++failed;
        }
    }
    return percentiles(std::move(ms), failed);
}

// Waits until a transaction through the port succeeds; false after `limit`.
bool wait_for_line(UserPort& port, std::chrono::milliseconds limit) {
    return portolan::testing::wait_until([&] { return port.transaction(200ms).has_value(); }, limit,
                                         100ms);
}

void result(const char* figure, double portolan, const char* peer, double value) {
    std::printf("RESULT %s portolan=%.3f %s=%.3f\n", figure, portolan, peer, value);
    std::fflush(stdout);
}

std::unique_ptr<WT32Sim> echo_device(const std::string& host) {
    SimOptions o;
    o.host = host;
    o.line = portolan::wt32sim::LineMode::echo;
    auto sim = std::make_unique<WT32Sim>(o);
    if (sim->http_port() != 80) {
        throw std::runtime_error("the device " + host + " cannot take port 80 (run as root)");
    }
    return sim;
}

std::string com(int n) {
    return "COM" + std::to_string(n);
}

// Closes the program through its window and reports how long the exit took.
void close_program(Program& program, const char* figure) {
    const auto start = Clock::now();
    const std::string problem = close_through_window("Portolan", 10s);
    if (!problem.empty()) {
        std::fprintf(stderr, "close: %s\n", problem.c_str());
        return;
    }
    const auto code = program.wait_exit(60s);
    if (!code) {
        std::fprintf(stderr, "the program did not end after the exit was chosen\n");
        return;
    }
    std::printf("# %s: exit status %d after %.2f s\n", figure, *code,
                std::chrono::duration<double>(Clock::now() - start).count());
}

void bench_latency(const std::string& program) {
    Workspace ws;
    auto through_program = echo_device("127.0.41.1");
    auto through_socat = echo_device("127.0.41.2");
    ws.make_pair(com(20), com(21));
    ws.make_pair(com(22), com(23));
    write_config(ws.config_path(), setupc_program(), {Row{"Эхо", "127.0.41.1", com(20), com(21)}});

    Program socat({"/usr/bin/socat", "FILE:" + ws.com_path(com(23)).string() + ",raw,echo=0",
                   "TCP:127.0.41.2:4001,nodelay"},
                  ws.root() / "socat.out");
    UserPort socat_port(ws.com_path(com(22)));
    if (!wait_for_line(socat_port, 10s)) {
        throw std::runtime_error("socat path does not answer: " + socat.output());
    }
    const Percentiles by_socat = measure(socat_port, kSamples);

    Program portolan({program}, ws.root() / "portolan.out");
    UserPort port(ws.com_path(com(20)));
    if (!wait_for_line(port, 30s)) {
        throw std::runtime_error("the program's row does not answer: " + portolan.output());
    }
    const Percentiles by_program = measure(port, kSamples);
    result("latency_p50_ms", by_program.p50, "socat", by_socat.p50);
    result("latency_p99_ms", by_program.p99, "socat", by_socat.p99);
    if (by_program.failed + by_socat.failed > 0) {
        std::printf("# failed transactions: portolan %zu, socat %zu\n", by_program.failed,
                    by_socat.failed);
    }
    close_program(portolan, "latency");
}

// Every row at once, each on its own thread: the latencies of all transactions together.
Percentiles busy_latency(std::vector<std::unique_ptr<UserPort>>& ports) {
    const auto rows = static_cast<std::ptrdiff_t>(ports.size());
    std::vector<std::vector<double>> per_row(ports.size());
    std::atomic<std::size_t> failed{0};
    {
        std::barrier sync(rows);
        std::vector<std::thread> workers;
        for (std::size_t i = 0; i < ports.size(); ++i) {
            workers.emplace_back([&, i] {
                try {
                    sync.arrive_and_wait();
                    for (int k = 0; k < kBusySamples; ++k) {
                        if (auto t = ports[i]->transaction()) {
                            per_row[i].push_back(*t);
                        } else {
                            ++failed;
                        }
                    }
                } catch (...) {
                    ++failed;
                }
            });
        }
        for (auto& w : workers) {
            w.join();
        }
    }
    std::vector<double> all;
    for (const auto& samples : per_row) {
        all.insert(all.end(), samples.begin(), samples.end());
    }
    return percentiles(std::move(all), failed);
}

struct AloneAndBusy {
    Percentiles alone;
    Percentiles busy;
};

// The same rows with one socat per row in the program's place: what the machine itself gives
// when every row is busy (the relays, the devices and this bench share its cores).
AloneAndBusy socat_scale(Workspace& ws, const std::vector<Row>& config,
                         std::vector<std::unique_ptr<WT32Sim>>& devices) {
    std::vector<std::unique_ptr<Program>> socats;
    std::vector<std::unique_ptr<UserPort>> ports;
    for (const Row& row : config) {
        socats.push_back(std::make_unique<Program>(
            std::vector<std::string>{"/usr/bin/socat",
                                     "FILE:" + ws.com_path(row.bridge_com).string() + ",raw,echo=0",
                                     "TCP:" + row.host + ":4001,nodelay"},
            ws.root() / ("socat_" + row.user_com + ".out")));
        ports.push_back(std::make_unique<UserPort>(ws.com_path(row.user_com)));
    }
    for (auto& port : ports) {
        if (!wait_for_line(*port, 10s)) {
            throw std::runtime_error("a socat row does not answer");
        }
    }
    AloneAndBusy out{measure(*ports[0], kSamples), busy_latency(ports)};
    socats.clear();
    for (auto& d : devices) {
        portolan::testing::wait_until([&] { return !d->client_connected(); }, 5s);
    }
    return out;
}

void bench_scale(const std::string& program, int rows) {
    Workspace ws;
    std::vector<std::unique_ptr<WT32Sim>> devices;
    std::vector<Row> config;
    const auto made = Clock::now();
    for (int i = 0; i < rows; ++i) {
        const std::string host = "127.0.42." + std::to_string(i + 1);
        devices.push_back(echo_device(host));
        config.push_back(
            Row{"Линия " + std::to_string(i + 1), host, com(20 + 2 * i), com(21 + 2 * i)});
        ws.make_pair(config.back().user_com, config.back().bridge_com);
    }
    std::printf("# %d devices and pairs made in %.1f s\n", rows,
                std::chrono::duration<double>(Clock::now() - made).count());
    write_config(ws.config_path(), setupc_program(), config);
    const AloneAndBusy by_socat = socat_scale(ws, config, devices);

    // Started the way a user starts it: the program finds its rows and starts every one itself.
    const auto start = Clock::now();
    Program portolan({program}, ws.root() / "portolan.out");
    std::vector<std::unique_ptr<UserPort>> ports;
    for (const Row& row : config) {
        ports.push_back(std::make_unique<UserPort>(ws.com_path(row.user_com)));
    }
    // A row counts as connected once its device holds the program's bridge client and a
    // transaction on the row's user side comes back.
    std::vector<bool> up(static_cast<std::size_t>(rows), false);
    std::size_t up_count = 0;
    portolan::testing::wait_until(
        [&] {
            for (std::size_t i = 0; i < up.size(); ++i) {
                if (!up[i] && devices[i]->client_connected() &&
                    ports[i]->transaction(300ms).has_value()) {
                    up[i] = true;
                    ++up_count;
                }
            }
            return up_count == up.size();
        },
        kConnectLimit, 50ms);
    const double connect_sec = std::chrono::duration<double>(Clock::now() - start).count();
    if (up_count != up.size()) {
        std::printf("# only %zu of %d rows connected within %.0f s\n", up_count, rows,
                    std::chrono::duration<double>(kConnectLimit).count());
    }
    const std::string figure = "connect_all_" + std::to_string(rows) + "_rows_sec";
    result(figure.c_str(), connect_sec, "goal", 30.0);

    // One row alone, then every row at once; the same with socat in the program's place.
    const Percentiles alone = measure(*ports[0], kSamples);
    const Percentiles busy = busy_latency(ports);
    const std::string busy50 = "latency_p50_ms_" + std::to_string(rows) + "_busy";
    const std::string busy99 = "latency_p99_ms_" + std::to_string(rows) + "_busy";
    result(busy50.c_str(), busy.p50, "one_row", alone.p50);
    result(busy99.c_str(), busy.p99, "one_row", alone.p99);
    result("busy_over_alone_p50", busy.p50 / alone.p50, "socat",
           by_socat.busy.p50 / by_socat.alone.p50);
    result("busy_over_alone_p99", busy.p99 / alone.p99, "socat",
           by_socat.busy.p99 / by_socat.alone.p99);
    if (busy.failed + alone.failed > 0) {
        std::printf("# failed transactions: busy %zu, alone %zu\n", busy.failed, alone.failed);
    }

    // Idle: nothing moves on any row; health checks go on.
    std::this_thread::sleep_for(3s);
    const auto before = process_stats(portolan.pid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kIdleWindowSec));
    const auto after = process_stats(portolan.pid());
    const double window = std::chrono::duration<double>(Clock::now() - t0).count();
    if (before && after) {
        const std::string cpu = "idle_cpu_pct_" + std::to_string(rows) + "_rows";
        const std::string rss = "rss_mib_" + std::to_string(rows) + "_rows";
        result(cpu.c_str(), 100.0 * (after->cpu_sec - before->cpu_sec) / window, "goal", 2.0);
        result(rss.c_str(), after->rss_mib, "goal", 100.0);
        std::printf("# threads of the program with %d idle rows: %d\n", rows, after->threads);
    }
    std::size_t still = 0;
    for (const auto& d : devices) {
        still += d->client_connected();
    }
    std::printf("# rows still connected after the idle window: %zu of %d\n", still, rows);
    close_program(portolan, "scale");
}

}  // namespace

int main(int argc, char** argv) {
    std::set<std::string> groups;
    int rows = 100;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rows" && i + 1 < argc) {
            rows = std::max(1, std::min(110, std::atoi(argv[++i])));
        } else {
            groups.insert(arg);
        }
    }
    const auto wanted = [&](const char* name) { return groups.empty() || groups.count(name); };
    const std::string program = portolan_program();
    if (program.empty()) {
        std::fprintf(stderr, "e2e_bench: the portolan program is not built\n");
        return 2;
    }
    try {
        portolan::test::XvfbServer xvfb;
        if (wanted("latency")) {
            bench_latency(program);
        }
        if (wanted("scale")) {
            bench_scale(program, rows);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "e2e_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
