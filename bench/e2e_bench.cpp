// End-to-end benchmark: the real `portolan` program, started the way a user starts it (its own
// data folder, pairs made by the pair tool, a configuration of rows), moving bytes between the
// user side of each pair and simulated devices whose line echoes.
//   latency   request/response transactions of 8 bytes on the user side of one pair through the
//             running program, interleaved one by one with the same transactions through socat
//             in the program's place (the internal side of a pair bridged to TCP), after the
//             program has settled; repeated rounds give the median and the spread of the ratios
//   scale     100 rows on 100 devices, all started by the program: the time until every row is
//             connected, transaction latency with all rows busy at once next to one row alone
//             (also with one socat per row in the program's place), the program's CPU use with
//             every row idle (health checks included; the median of three windows, taken from
//             the kernel's account of the program's own time) and its resident memory
//   idle      the idle part of scale alone
//   soak      100 rows for --minutes N (10): every row polled now and then, one random device
//             rebooting, dropping its client or losing power every 20 s; at the end every row
//             answering and the program's threads, descriptors and memory where they were after
//             the first minute (only when named)
// Prints "RESULT <figure> portolan=<v> <peer>=<v>" lines (the peer is socat, one row alone, or the
// goal). Arguments name the groups (latency, scale by default); --rows N changes the row count,
// --rounds N the latency rounds; --profile records the program with perf (when installed) in one
// more idle window and prints the top of the profile.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "control/common/real_services.h"
#include "tests/integration/e2e_close.h"
#include "tests/integration/e2e_rig.h"
#include "tests/integration/e2e_soak.h"
#include "tests/integration/user_port.h"
#include "tests/support/test_host.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"
#include "tools/wt32sim/wt32_sim.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace portolan::e2e;
using portolan::testing::test_host;
using portolan::testing::test_subnet;
using portolan::wt32sim::SimOptions;
using portolan::wt32sim::WT32Sim;

constexpr int kSamples = 1000;           // transactions of one row alone (scale)
constexpr int kInterleaved = 2000;       // transactions per path and latency round
constexpr int kBusySamples = 100;        // transactions per row while all rows are busy
constexpr auto kSettle = 12s;            // the program's start-up work is over after this
constexpr double kIdleWindowSec = 20.0;  // one idle CPU window; the figure is the median of 3
constexpr auto kConnectLimit = 120s;     // the bench gives up beyond this (the goal is 30 s)

struct Options {
    int rows = 100;
    int rounds = 5;
    int minutes = 10;
    bool profile = false;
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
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

void result(const char* figure, double portolan, const char* peer, double value) {
    std::printf("RESULT %s portolan=%.3f %s=%.3f\n", figure, portolan, peer, value);
    std::fflush(stdout);
}

void note(const std::string& line) {
    std::printf("# %s\n", line.c_str());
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

// Transaction by transaction, the program's row and socat's path in turn, so both meet the same
// moments of the machine; one round's percentiles of each.
std::pair<Percentiles, Percentiles> interleaved_round(UserPort& program, UserPort& socat) {
    std::vector<double> by_program;
    std::vector<double> by_socat;
    std::size_t failed_program = 0;
    std::size_t failed_socat = 0;
    for (int i = 0; i < kInterleaved; ++i) {
        // Which path goes first alternates too, so neither always follows the other.
        for (int k = 0; k < 2; ++k) {
            const bool program_turn = (i + k) % 2 == 0;
            auto t = (program_turn ? program : socat).transaction();
            if (t) {
                (program_turn ? by_program : by_socat).push_back(*t);
            } else {
                ++(program_turn ? failed_program : failed_socat);
            }
        }
    }
    return {percentiles(std::move(by_program), failed_program),
            percentiles(std::move(by_socat), failed_socat)};
}

void spread(const char* what, const std::vector<double>& values) {
    std::printf("# %s over %zu rounds: median %.3f, min %.3f, max %.3f\n", what, values.size(),
                median(values), *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()));
}

void bench_latency(const std::string& program, const Options& options) {
    Workspace ws;
    auto through_program = echo_device(test_host(1));
    auto through_socat = echo_device(test_host(2));
    ws.make_pair(com(20), com(21));
    ws.make_pair(com(22), com(23));
    write_config(ws.config_path(), setupc_program(), {Row{"Эхо", test_host(1), com(20), com(21)}});

    Program socat({"/usr/bin/socat", "FILE:" + ws.com_path(com(23)).string() + ",raw,echo=0",
                   "TCP:" + test_host(2) + ":4001,nodelay"},
                  ws.root() / "socat.out");
    UserPort socat_port(ws.com_path(com(22)));
    if (!wait_for_line(socat_port, 10s)) {
        throw std::runtime_error("socat path does not answer: " + socat.output());
    }
    Program portolan({program}, ws.root() / "portolan.out");
    UserPort port(ws.com_path(com(20)));
    if (!wait_for_line(port, 30s)) {
        throw std::runtime_error("the program's row does not answer: " + portolan.output());
    }
    std::this_thread::sleep_for(kSettle);

    std::vector<double> p50_ratio, p99_ratio, p50_program, p50_socat, p99_program, p99_socat;
    std::size_t failed = 0;
    for (int round = 0; round < options.rounds; ++round) {
        const auto [by_program, by_socat] = interleaved_round(port, socat_port);
        failed += by_program.failed + by_socat.failed;
        p50_program.push_back(by_program.p50);
        p50_socat.push_back(by_socat.p50);
        p99_program.push_back(by_program.p99);
        p99_socat.push_back(by_socat.p99);
        p50_ratio.push_back(by_program.p50 / by_socat.p50);
        p99_ratio.push_back(by_program.p99 / by_socat.p99);
        std::printf("# round %d: p50 %.3f / %.3f ms (%.3fx), p99 %.3f / %.3f ms (%.3fx)\n",
                    round + 1, by_program.p50, by_socat.p50, p50_ratio.back(), by_program.p99,
                    by_socat.p99, p99_ratio.back());
    }
    result("latency_p50_ms", median(p50_program), "socat", median(p50_socat));
    result("latency_p99_ms", median(p99_program), "socat", median(p99_socat));
    result("latency_p50_over_socat", median(p50_ratio), "goal", 1.0);
    result("latency_p99_over_socat", median(p99_ratio), "goal", 1.2);
    spread("p50 over socat", p50_ratio);
    spread("p99 over socat", p99_ratio);
    if (failed > 0) {
        std::printf("# failed transactions: %zu\n", failed);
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

// The program's own CPU time over a window in which nothing moves on any row (its health checks
// go on), in percent of one core. The kernel's account of the program, not the machine's load,
// so other work on the machine does not count.
double idle_cpu_window(pid_t pid) {
    const auto before = process_stats(pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kIdleWindowSec));
    const auto after = process_stats(pid);
    const double window = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!before || !after) {
        throw std::runtime_error("the program ended during the idle window");
    }
    return 100.0 * (after->cpu_sec - before->cpu_sec) / window;
}

// One more idle window under perf, when perf is installed: the top of the program's profile.
void profile_idle(pid_t pid, const fs::path& dir) {
    if (::access("/usr/bin/perf", X_OK) != 0) {
        note("perf is not installed: no profile");
        return;
    }
    const std::string data = (dir / "perf.data").string();
    const std::string record = "/usr/bin/perf record -q -F 999 -g -p " + std::to_string(pid) +
                               " -o " + data + " -- sleep " + std::to_string(int(kIdleWindowSec)) +
                               " >/dev/null 2>&1";
    const std::string report =
        "/usr/bin/perf report -i " + data +
        " --stdio --no-children --sort dso,symbol -g none "
        "--percent-limit 1.5 2>/dev/null | grep '%' | sed 's/  */ /g' | head -25";
    if (std::system(record.c_str()) != 0) {
        note("perf record failed: no profile");
        return;
    }
    note("profile of the program over one idle window (self time):");
    std::fflush(stdout);
    [[maybe_unused]] const int rc = std::system(report.c_str());
}

void idle_figures(Program& portolan, int rows, const Options& options, const fs::path& dir) {
    // Its start-up work (the first checks of every row, its worker threads) is not idle cost.
    std::this_thread::sleep_for(kSettle);
    std::vector<double> windows;
    for (int i = 0; i < 3; ++i) {
        windows.push_back(idle_cpu_window(portolan.pid()));
        std::printf("# idle window %d: %.3f%% of a core\n", i + 1, windows.back());
    }
    const auto stats = process_stats(portolan.pid());
    const std::string cpu = "idle_cpu_pct_" + std::to_string(rows) + "_rows";
    result(cpu.c_str(), median(windows), "goal", 2.0);
    if (stats) {
        const std::string rss = "rss_mib_" + std::to_string(rows) + "_rows";
        result(rss.c_str(), stats->rss_mib, "goal", 100.0);
        std::printf("# threads of the program with %d idle rows: %d, descriptors %d\n", rows,
                    stats->threads, stats->fds);
    }
    if (options.profile) {
        profile_idle(portolan.pid(), dir);
    }
}

void bench_scale(const std::string& program, const Options& options, bool busy_figures) {
    const int rows = options.rows;
    Workspace ws;
    std::vector<std::unique_ptr<WT32Sim>> devices;
    std::vector<Row> config;
    const auto made = Clock::now();
    for (int i = 0; i < rows; ++i) {
        const std::string host = test_subnet() + std::to_string(i + 1);
        devices.push_back(echo_device(host));
        config.push_back(
            Row{"Линия " + std::to_string(i + 1), host, com(20 + 2 * i), com(21 + 2 * i)});
        ws.make_pair(config.back().user_com, config.back().bridge_com);
    }
    std::printf("# %d devices and pairs made in %.1f s\n", rows,
                std::chrono::duration<double>(Clock::now() - made).count());
    write_config(ws.config_path(), setupc_program(), config);
    AloneAndBusy by_socat;
    if (busy_figures) {
        by_socat = socat_scale(ws, config, devices);
    }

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

    if (busy_figures) {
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
    }

    idle_figures(portolan, rows, options, ws.root());
    std::size_t still = 0;
    for (const auto& d : devices) {
        still += d->client_connected();
    }
    std::printf("# rows still connected after the idle windows: %zu of %d\n", still, rows);
    close_program(portolan, "scale");
}

void bench_soak(const std::string& program, const Options& options) {
    SoakOptions o;
    o.rows = options.rows;
    o.length = std::chrono::minutes(options.minutes);
    o.reference_after = std::min<std::chrono::seconds>(60s, o.length / 4);
    o.seed = static_cast<unsigned>(Clock::now().time_since_epoch().count());
    o.note = note;
    note("soak seed " + std::to_string(o.seed));
    const SoakFigures f = run_soak(program, o);
    std::printf("# soak: %d of %d rows answering at the end; %zu polls, %zu failed, %zu faults\n",
                f.answering_at_end, f.rows, f.polls, f.failed_polls, f.faults);
    std::printf(
        "# soak: threads %d -> %d (worker pool %d -> %d, at most %zu idle), descriptors "
        "%d -> %d, resident %.1f -> %.1f MiB\n",
        f.reference.threads, f.end.threads, f.reference.workers, f.end.workers,
        portolan::ThreadWorkerLauncher::MAX_IDLE_WORKERS, f.reference.fds, f.end.fds,
        f.reference.rss_mib, f.end.rss_mib);
    // Threads apart from the worker pool: those must not grow at all.
    result("soak_threads_growth", f.threads_growth(), "margin", 0);
    result("soak_fds_growth", f.fds_growth(), "margin", 4);
    result("soak_rss_growth_mib", f.rss_growth_mib(), "margin", 8.0);
    result("soak_failed_polls_after_recovery", static_cast<double>(f.failed_polls_after_recovery),
           "goal", 0);
    result("soak_rows_answering_at_end", f.answering_at_end, "goal", f.rows);
}

}  // namespace

int main(int argc, char** argv) {
    std::set<std::string> groups;
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rows" && i + 1 < argc) {
            options.rows = std::max(1, std::min(110, std::atoi(argv[++i])));
        } else if (arg == "--rounds" && i + 1 < argc) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--minutes" && i + 1 < argc) {
            options.minutes = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--profile") {
            options.profile = true;
        } else {
            groups.insert(arg);
        }
    }
    if (groups.empty()) {
        groups = {"latency", "scale"};
    }
    const std::string program = portolan_program();
    if (program.empty()) {
        std::fprintf(stderr, "e2e_bench: the portolan program is not built\n");
        return 2;
    }
    try {
        portolan::test::XvfbServer xvfb;
        if (groups.count("latency")) {
            bench_latency(program, options);
        }
        if (groups.count("scale")) {
            bench_scale(program, options, true);
        } else if (groups.count("idle")) {
            bench_scale(program, options, false);
        }
        if (groups.count("soak")) {
            bench_soak(program, options);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "e2e_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
