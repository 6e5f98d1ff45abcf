/*
 * Runs one program against many simulated devices and measures whether it recovers from faults
 * without growing. A background thread sends transactions through the user ports in turn, while
 * the calling thread injects faults and takes the process figures. They meet only in the poll
 * records, guarded by a mutex, and in a stop flag. The ports have one user at a time: the start
 * and end checks use them only while no poller is alive or after it has stopped.
 */
#include "tests/integration/e2e_soak.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/integration/user_port.h"
#include "tests/support/wait_until.h"
#include "tools/wt32sim/wt32_sim.h"

namespace portolan::e2e {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The seeded generator picks by index, so reordering or extending this list changes which faults a
// given seed produces.
constexpr const char* kFaults[] = {"reboot", "drop-client", "power-cut"};
// Each row is polled about this often; a poll waits this long for its answer.
constexpr auto kPollPass = 2s;
constexpr auto kPollLimit = 2s;

struct Poll {
    std::size_t row;
    Clock::time_point at;
    bool ok;
};

struct Fault {
    std::size_t row;
    Clock::time_point at;
};

// Polls every row in turn, again and again, until stopped.
class Poller {
  public:
    // Holds the ports by reference and starts polling at once, so the vector must outlive the
    // poller and keep its size.
    explicit Poller(std::vector<std::unique_ptr<UserPort>>& ports)
        : ports_(ports), latest_(ports.size()), thread_([this] { run(); }) {}
    ~Poller() { stop(); }

    // May be called twice, as the explicit call and the destructor do: the second finds nothing to
    // join. It returns only after the transaction in flight has ended.
    void stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    std::vector<Poll> polls() const {
        std::lock_guard lock(mu_);
        return polls_;
    }
    // The latest poll of each row (none before its first).
    std::vector<std::optional<Poll>> latest() const {
        std::lock_guard lock(mu_);
        return latest_;
    }

  private:
    void run() {
        while (!stop_) {
            const auto pass_end = Clock::now() + kPollPass;
            for (std::size_t i = 0; i < ports_.size() && !stop_; ++i) {
                const auto at = Clock::now();
                // Made without the lock, so that readers of the records never wait out a silent
                // row's two seconds.
                const bool ok = ports_[i]->transaction(kPollLimit).has_value();
                std::lock_guard lock(mu_);
                polls_.push_back({i, at, ok});
                latest_[i] = polls_.back();
            }
            // Sleeps in short slices to notice a stop soon. A pass that overran is followed by the
            // next at once: two silent rows alone take 4 s of a 2 s pass.
            while (!stop_ && Clock::now() < pass_end) {
                std::this_thread::sleep_for(50ms);
            }
        }
    }

    std::vector<std::unique_ptr<UserPort>>& ports_;
    mutable std::mutex mu_;
    std::vector<Poll> polls_;
    std::vector<std::optional<Poll>> latest_;
    std::atomic<bool> stop_{false};
    // Declared last: the thread starts in the constructor and uses the members above, which must
    // exist by then.
    std::thread thread_;
};

// Threads and descriptors with the fewest of several readings: a worker that ends a moment
// later is no growth.
ProcessStats settled_stats(pid_t pid) {
    std::optional<ProcessStats> best;
    for (int i = 0; i < 10; ++i) {
        const std::optional<ProcessStats> now = process_stats(pid);
        if (!now) {
            throw std::runtime_error("the program is gone");
        }
        if (!best) {
            best = now;
        } else {
            // The pool's threads count apart: the reading with the fewest others is kept.
            if (now->threads - now->workers < best->threads - best->workers) {
                // Both numbers come from the same reading, or their difference would mean nothing.
                // With 40 threads and 8 workers kept (32 others), a reading of 41 and 10 (31
                // others) replaces them although its total is higher.
                best->threads = now->threads;
                best->workers = now->workers;
            }
            best->fds = std::min(best->fds, now->fds);
            // Memory is simply the last reading, while descriptors keep their own minimum, so the
            // result may mix several readings.
            best->rss_mib = now->rss_mib;
        }
        std::this_thread::sleep_for(200ms);
    }
    return *best;
}

std::string com(int n) {
    return "COM" + std::to_string(n);
}

}  // namespace

SoakFigures run_soak(const std::string& program, const SoakOptions& o) {
    const auto say = [&](const std::string& line) {
        if (o.note) {
            o.note(line);
        }
    };
    // Locals are destroyed in reverse order: the user ports go first, then the program, then the
    // devices, and the workspace last.
    Workspace ws;
    std::vector<std::unique_ptr<wt32sim::WT32Sim>> devices;
    std::vector<Row> config;
    for (int i = 0; i < o.rows; ++i) {
        wt32sim::SimOptions sim;
        sim.host = o.subnet + std::to_string(i + 1);
        sim.line = wt32sim::LineMode::echo;
        devices.push_back(std::make_unique<wt32sim::WT32Sim>(sim));
        if (devices.back()->http_port() != 80) {
            throw std::runtime_error("the device " + sim.host + " cannot take port 80");
        }
        // With the first number at 20, the second row (i = 1) gets COM22 for the user and COM23
        // for the bridge.
        config.push_back(Row{"Линия " + std::to_string(i + 1), sim.host, com(o.first_com + 2 * i),
                             com(o.first_com + 2 * i + 1)});
        ws.make_pair(config.back().user_com, config.back().bridge_com);
    }
    write_config(ws.config_path(), setupc_program(), config);

    Program portolan({program}, ws.root() / "portolan.out");
    std::vector<std::unique_ptr<UserPort>> ports;
    for (const Row& row : config) {
        ports.push_back(std::make_unique<UserPort>(ws.com_path(row.user_com)));
    }
    // The connection is tested first, so a row without one costs no transaction time.
    const auto answering = [&](std::size_t i, std::chrono::milliseconds limit) {
        return devices[i]->client_connected() && ports[i]->transaction(limit).has_value();
    };
    const auto all_answering = [&](std::chrono::milliseconds limit) {
        // A row that answered once stays marked and is not asked again. The count therefore means
        // that each row answered within the limit, not that all did at one moment; on a timeout it
        // gives those that did.
        std::vector<bool> up(ports.size(), false);
        testing::wait_until(
            [&] {
                for (std::size_t i = 0; i < up.size(); ++i) {
                    up[i] = up[i] || answering(i, 500ms);
                }
                return std::all_of(up.begin(), up.end(), [](bool b) { return b; });
            },
            limit, 200ms);
        return static_cast<int>(std::count(up.begin(), up.end(), true));
    };
    // While the soak runs, from the polls: every device holds the program's connection and every
    // row's latest poll, begun after its device's latest fault, came back.
    const auto every_row_answers = [&](const Poller& poller, const std::vector<Fault>& faults) {
        const std::vector<std::optional<Poll>> latest = poller.latest();
        for (std::size_t i = 0; i < latest.size(); ++i) {
            if (!devices[i]->client_connected() || !latest[i] || !latest[i]->ok) {
                return false;
            }
            for (const Fault& f : faults) {
                // A poll begun before the fault may have been answered by the device before it
                // went down, so its success proves nothing about recovery.
                if (f.row == i && latest[i]->at <= f.at) {
                    return false;
                }
            }
        }
        return true;
    };
    const auto recovered_limit = std::chrono::duration_cast<std::chrono::milliseconds>(
        o.recovery + std::chrono::seconds(15));
    // Grows with the rows: 40 s for 20 rows, 80 s for 100.
    const auto connect_limit = std::chrono::milliseconds(30000 + 500 * o.rows);
    if (all_answering(connect_limit) != o.rows) {
        throw std::runtime_error("not every row came up: " + portolan.output());
    }
    say("every row answers; soak of " + std::to_string(o.length.count()) + " s begins");

    SoakFigures out;
    out.rows = o.rows;
    // A fixed seed and row count repeat the same sequence of rows and faults. Row and fault are
    // drawn in separate statements below, which keeps the order of the draws defined.
    std::mt19937 random(o.seed);
    std::vector<Fault> faults;
    bool have_reference = false;
    {
        Poller poller(ports);
        const auto t0 = Clock::now();
        auto next_fault = t0 + o.fault_every;
        while (Clock::now() - t0 < o.length) {
            std::this_thread::sleep_for(100ms);
            if (!have_reference && Clock::now() - t0 >= o.reference_after) {
                // A row still down after its device's fault has its pumps stopped; read then, the
                // reference would count their return as growth.
                if (!testing::wait_until([&] { return every_row_answers(poller, faults); },
                                         recovered_limit, 200ms)) {
                    say("not every row answers at the reference");
                }
                out.reference = settled_stats(portolan.pid());
                have_reference = true;
                say("reference: " + std::to_string(out.reference.threads) + " threads (" +
                    std::to_string(out.reference.workers) + " of the worker pool), " +
                    std::to_string(out.reference.fds) + " descriptors, " +
                    std::to_string(out.reference.rss_mib) + " MiB");
            }
            // The time is read again because the reference may have taken long. Due times advance
            // by whole periods, so a fault delayed by that wait comes late without shifting the
            // later ones, and one due exactly at the end is not injected.
            if (Clock::now() >= next_fault && Clock::now() - t0 < o.length) {
                const std::size_t row = random() % devices.size();
                const char* what = kFaults[random() % std::size(kFaults)];
                if (devices[row]->command(what) != "ok") {
                    throw std::runtime_error(std::string("the device refused ") + what);
                }
                faults.push_back({row, Clock::now()});
                say(std::string(what) + " on row " + std::to_string(row + 1));
                next_fault += o.fault_every;
            }
            if (!process_stats(portolan.pid())) {
                throw std::runtime_error("the program ended: " + portolan.output());
            }
        }
        // Stopped before the records are copied, so that the last poll is counted and the ports
        // are free for the final check.
        poller.stop();
        for (const Poll& p : poller.polls()) {
            ++out.polls;
            if (p.ok) {
                continue;
            }
            ++out.failed_polls;
            // Only a fault of the same row excuses a failure, by the poll's start: with a fault at
            // 20 s and 15 s of recovery, a failed poll begun at 35 s is excused, one at 36 s is
            // not.
            const bool recovering = std::any_of(faults.begin(), faults.end(), [&](const Fault& f) {
                return f.row == p.row && p.at >= f.at && p.at - f.at <= o.recovery;
            });
            out.failed_polls_after_recovery += !recovering;
        }
    }
    out.faults = faults.size();
    // The last fault is given its recovery time, then every row must answer; the figures are read
    // only then, so that no row's pumps are missing from them.
    out.answering_at_end = all_answering(recovered_limit);
    // A run shorter than the reference delay takes its reference here, just before the end
    // figures, so it can show hardly any growth.
    if (!have_reference) {
        out.reference = settled_stats(portolan.pid());
    }
    out.end = settled_stats(portolan.pid());
    return out;
}

}  // namespace portolan::e2e
