// The whole program as a plant uses it: the built `portolan` under a private X server, pairs made
// by the pair tool, simulated Modbus devices on loopback addresses, and a Modbus master from the
// distribution polling the user side of every pair. A device reboots and another loses its client
// in the middle; the program is closed through its window and must leave nothing behind, and
// started again. One line runs at 8E1, which a pseudo-terminal cannot hold: it must come back
// within the same time as the others after its device reboots and after the program starts again.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/integration/e2e_close.h"
#include "tests/integration/e2e_rig.h"
#include "tests/integration/numbered_master.h"
#include "tests/support/python_with.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_host.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"
#include "tools/wt32sim/wt32_sim.h"

namespace portolan::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::wait_until;

// Continuous polls of one row by the master, each recorded with when it began and how it ended.
class Poller {
  public:
    struct Poll {
        Clock::time_point began;
        bool ok = false;
    };

    Poller(fs::path port, std::string parity, std::vector<std::uint16_t> expected)
        : port_(std::move(port)),
          parity_(std::move(parity)),
          expected_(std::move(expected)),
          thread_([this] { run(); }) {}
    ~Poller() {
        stop_ = true;
        thread_.join();
    }

    std::vector<Poll> polls() const {
        std::lock_guard lock(mu_);
        return polls_;
    }
    std::size_t failures_since(Clock::time_point from) const {
        std::size_t n = 0;
        for (const Poll& p : polls()) {
            n += p.began >= from && !p.ok;
        }
        return n;
    }
    // Successful polls that began at or after `from`.
    std::size_t successes_since(Clock::time_point from) const {
        std::size_t n = 0;
        for (const Poll& p : polls()) {
            n += p.began >= from && p.ok;
        }
        return n;
    }

  private:
    void run() {
        try {
            while (!stop_) {
                Poll poll{Clock::now()};
                const auto got = mbpoll_read(port_, 0, static_cast<int>(expected_.size()), parity_);
                poll.ok = got && *got == expected_;
                {
                    std::lock_guard lock(mu_);
                    polls_.push_back(poll);
                }
                std::this_thread::sleep_for(100ms);  // the master's poll period
            }
        } catch (...) {
            std::lock_guard lock(mu_);
            polls_.push_back({Clock::now(), false});
        }
    }

    fs::path port_;
    std::string parity_;
    std::vector<std::uint16_t> expected_;
    mutable std::mutex mu_;
    std::vector<Poll> polls_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Device {
    Row row;
    std::unique_ptr<wt32sim::WT32Sim> sim;
    std::vector<std::uint16_t> values;  // registers 0..3 as the master must read them

    std::string line() const { return "8" + row.parity + "1"; }
};

// After a fault on `faulty` at `t0`: the time from the fault to the first good poll that followed
// its last failed one (zero when no poll failed), once the row answers again.
std::optional<Clock::duration> recovery(const Poller& faulty, Clock::time_point t0) {
    std::optional<Clock::time_point> last_failure;
    std::optional<Clock::time_point> good_after;
    for (const auto& p : faulty.polls()) {
        if (p.began < t0) {
            continue;
        }
        if (!p.ok) {
            last_failure = p.began;
            good_after.reset();
        } else if (!good_after) {
            good_after = p.began;
        }
    }
    if (!good_after) {
        return std::nullopt;
    }
    return last_failure ? *good_after - t0 : Clock::duration::zero();
}

TEST(EndToEnd, ModbusMasterThroughTheRunningProgram) {
    const std::string program = portolan_program();
    if (program.empty()) {
        GTEST_SKIP() << "the portolan program is not built (" << PORTOLAN_PROGRAM_PATH
                     << "): nothing to run end to end";
    }
    if (!have_mbpoll()) {
        GTEST_SKIP() << "mbpoll is not installed (scripts/setup installs it)";
    }
    test::XvfbServer xvfb;
    Workspace ws;

    // Four running rows, the last at 8E1, and one disabled row that must stay stopped.
    std::vector<Device> devices;
    for (int i = 0; i < 4; ++i) {
        Device d;
        const std::string n = std::to_string(i + 1);
        d.row = {"Линия " + n, testing::test_subnet() + n, "COM" + std::to_string(40 + 2 * i),
                 "COM" + std::to_string(41 + 2 * i)};
        d.row.parity = i == 3 ? "E" : "N";
        wt32sim::SimOptions o;
        o.host = d.row.host;
        o.line = wt32sim::LineMode::modbus;
        o.apply_delay_sec = 0.3;
        d.sim = std::make_unique<wt32sim::WT32Sim>(o);
        if (d.sim->http_port() != 80) {
            // The program reaches a device's web page on port 80 only.
            GTEST_SKIP() << "port 80 of " << d.row.host
                         << " cannot be opened here (it needs root or CAP_NET_BIND_SERVICE)";
        }
        for (std::uint16_t k = 0; k < 4; ++k) {
            const auto value = static_cast<std::uint16_t>(1000 * (i + 1) + k);
            d.sim->set_holding_register(k, value);
            d.values.push_back(value);
        }
        devices.push_back(std::move(d));
    }
    Row spare{"Резерв", testing::test_host(9), "COM48", "COM49", false};
    std::vector<Row> rows;
    for (const auto& d : devices) {
        rows.push_back(d.row);
    }
    rows.push_back(spare);
    for (const Row& row : rows) {
        ws.make_pair(row.user_com, row.bridge_com);
    }
    const auto ids = write_config(ws.config_path(), setupc_program(), rows);

    Program portolan({program}, ws.root() / "portolan.out");
    auto context = [&] {
        return "program output:\n" + portolan.output() + "\nlog:\n" +
               testing::read_bytes(ws.log_path());
    };

    // Every enabled row comes up by itself and the master reads the device's registers.
    const auto rows_come_up = [&](const char* when, const std::function<std::string()>& output) {
        const auto t0 = Clock::now();
        for (const auto& d : devices) {
            EXPECT_TRUE(wait_until(
                [&] {
                    return mbpoll_read(ws.com_path(d.row.user_com), 0, 4, d.row.parity) == d.values;
                },
                30s, 200ms))
                << d.row.name << " " << d.line() << ", " << when << "\n"
                << output();
            std::printf("%s: %s (%s) read after %.2f s\n", when, d.row.name.c_str(),
                        d.line().c_str(), std::chrono::duration<double>(Clock::now() - t0).count());
        }
    };
    rows_come_up("start", context);
    ASSERT_FALSE(HasFailure());

    // Function 6 and function 16 writes reach the device's registers.
    ASSERT_TRUE(mbpoll_write(ws.com_path(devices[0].row.user_com), 10, {4242}));
    EXPECT_EQ(devices[0].sim->holding_register(10), 4242);
    ASSERT_TRUE(mbpoll_write(ws.com_path(devices[1].row.user_com), 20, {11, 22, 33}));
    EXPECT_EQ(devices[1].sim->holding_register(20), 11);
    EXPECT_EQ(devices[1].sim->holding_register(21), 22);
    EXPECT_EQ(devices[1].sim->holding_register(22), 33);
    const auto back = mbpoll_read(ws.com_path(devices[1].row.user_com), 20, 3);
    EXPECT_EQ(back, (std::vector<std::uint16_t>{11, 22, 33}));

    {
        std::vector<std::unique_ptr<Poller>> pollers;
        for (const auto& d : devices) {
            pollers.push_back(
                std::make_unique<Poller>(ws.com_path(d.row.user_com), d.row.parity, d.values));
        }
        const auto t_start = Clock::now();
        ASSERT_TRUE(wait_until(
            [&] {
                for (const auto& p : pollers) {
                    if (p->successes_since(t_start) < 3) {
                        return false;
                    }
                }
                return true;
            },
            10s))
            << context();

        // A device that reboots, one whose client is dropped, and one that loses power (its
        // client is never told: only the health check can see the new boot), and the 8E1 line's
        // device rebooting: each is answering again within 15 s, and the rows beside it never
        // miss a poll meanwhile.
        struct Fault {
            std::size_t device;
            const char* what;
        };
        for (const Fault fault : {Fault{0, "reboot"}, Fault{1, "drop-client"},
                                  Fault{2, "power-cut"}, Fault{3, "reboot"}}) {
            auto& sim = *devices[fault.device].sim;
            const auto t0 = Clock::now();
            const std::string boot_before = sim.boot_id();
            ASSERT_EQ(sim.command(fault.what), "ok");
            if (std::string(fault.what) != "drop-client") {
                EXPECT_NE(sim.boot_id(), boot_before);
            }
            const Poller& faulty = *pollers[fault.device];
            // Recovered: it answers again and keeps answering.
            const bool recovered = wait_until(
                [&] {
                    const auto r = recovery(faulty, t0);
                    return r && faulty.successes_since(t0 + *r) >= 3;
                },
                25s, 50ms);
            const std::string what =
                std::string(fault.what) + " at " + devices[fault.device].line();
            ASSERT_TRUE(recovered) << what << context();
            const auto took = *recovery(faulty, t0);
            EXPECT_LE(took, 15s) << what << ": answering again after "
                                 << std::chrono::duration<double>(took).count() << " s"
                                 << context();
            std::printf("%s: the row answered again after %.2f s\n", what.c_str(),
                        std::chrono::duration<double>(took).count());
            for (std::size_t i = 0; i < devices.size(); ++i) {
                if (i != fault.device) {
                    EXPECT_EQ(pollers[i]->failures_since(t0), 0u)
                        << devices[i].row.name << " missed polls during " << what;
                    EXPECT_GT(pollers[i]->successes_since(t0), 0u);
                }
            }
        }
    }

    // The power cut was found by the health check, which stopped the row for a restart.
    EXPECT_NE(
        testing::read_bytes(ws.log_path())
            .find("[" + devices[2].row.name + "] WT32 перезапущен: прежнее COM-соединение закрыто"),
        std::string::npos)
        << context();

    const auto stats = process_stats(portolan.pid());
    ASSERT_TRUE(stats);
    std::printf("before closing: %d threads, %.1f MiB resident\n", stats->threads, stats->rss_mib);
    for (const auto& d : devices) {
        EXPECT_TRUE(d.sim->client_connected()) << d.row.name;
    }

    // The exit path of the window: close request, then "Закрыть программу".
    ASSERT_EQ(close_through_window("Portolan", 10s), "") << context();
    const auto code = portolan.wait_exit(20s);
    ASSERT_TRUE(code) << "the program did not end after the exit was chosen" << context();
    EXPECT_EQ(*code, 0) << context();
    EXPECT_EQ(portolan.group_left(), "") << "processes of the program outlived it";
    for (const auto& d : devices) {
        EXPECT_TRUE(wait_until([&] { return !d.sim->client_connected(); }, 5s))
            << d.row.name << ": the device still has a bridge client";
    }

    // The saved file names exactly the rows that ran.
    std::ifstream in(ws.config_path());
    const auto saved = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(saved.is_discarded());
    ASSERT_EQ(saved["ports"].size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = saved["ports"][i];
        EXPECT_EQ(row["id"], ids[i]);
        EXPECT_EQ(row["last_running"], rows[i].enabled) << rows[i].name;
    }

    // Started again on the same pairs, which the first run left behind with its line settings:
    // every row reads again as at the first start.
    Program again({program}, ws.root() / "portolan-again.out");
    rows_come_up("start again", [&] {
        return "program output:\n" + again.output() + "\nlog:\n" +
               testing::read_bytes(ws.log_path());
    });
    ASSERT_EQ(::kill(again.pid(), SIGTERM), 0);
    EXPECT_EQ(again.wait_exit(20s), 0) << again.output();
}

// A kill, Ctrl-C, a logout, or the display going away with rows running: the program runs its
// exit path (rows stopped, running rows saved as running), leaves no client on any device and
// ends with status 0.
TEST(EndToEnd, ShutdownBySignalOrLostDisplayStopsTheRowsAndSaves) {
    const std::string program = portolan_program();
    if (program.empty()) {
        GTEST_SKIP() << "the portolan program is not built (" << PORTOLAN_PROGRAM_PATH << ")";
    }
    const struct {
        const char* what;
        int signal;  // 0: the X server ends instead
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"lost display", 0}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<test::XvfbServer> xvfb(std::in_place);
        Workspace ws;
        std::vector<std::unique_ptr<wt32sim::WT32Sim>> sims;
        std::vector<Row> rows;
        for (int i = 0; i < 2; ++i) {
            const std::string n = std::to_string(10 * ++round);
            Row row{"Линия " + n, testing::test_subnet() + n, "COM" + std::to_string(50 + 2 * i),
                    "COM" + std::to_string(51 + 2 * i)};
            wt32sim::SimOptions o;
            o.host = row.host;
            sims.push_back(std::make_unique<wt32sim::WT32Sim>(o));
            if (sims.back()->http_port() != 80) {
                GTEST_SKIP() << "port 80 of " << row.host << " cannot be opened here";
            }
            ws.make_pair(row.user_com, row.bridge_com);
            rows.push_back(row);
        }
        write_config(ws.config_path(), setupc_program(), rows);
        Program portolan({program}, ws.root() / "portolan.out");
        auto context = [&] {
            return "\nprogram output:\n" + portolan.output() + "\nlog:\n" +
                   testing::read_bytes(ws.log_path());
        };
        for (const auto& sim : sims) {
            ASSERT_TRUE(wait_until([&] { return sim->client_connected(); }, 30s)) << context();
        }
        // Both starts are complete (the file says so), so the exit must keep them as running.
        const std::string marker = "\"last_running\": true";
        ASSERT_TRUE(wait_until(
            [&] {
                const std::string text = testing::read_bytes(ws.config_path());
                const auto first = text.find(marker);
                return first != std::string::npos &&
                       text.find(marker, first + 1) != std::string::npos;
            },
            10s))
            << context();
        if (c.signal != 0) {
            ASSERT_EQ(::kill(portolan.pid(), c.signal), 0);
        } else {
            xvfb.reset();
        }
        const auto code = portolan.wait_exit(20s);
        ASSERT_TRUE(code) << "the program did not end" << context();
        EXPECT_EQ(*code, 0) << context();
        EXPECT_EQ(portolan.group_left(), "");
        for (const auto& sim : sims) {
            EXPECT_TRUE(wait_until([&] { return !sim->client_connected(); }, 5s))
                << "the device still has a bridge client";
        }
        std::ifstream in(ws.config_path());
        const auto saved = nlohmann::json::parse(in, nullptr, false);
        ASSERT_FALSE(saved.is_discarded());
        ASSERT_EQ(saved["ports"].size(), rows.size());
        for (const auto& row : saved["ports"]) {
            EXPECT_EQ(row["last_running"], true) << row["name"];
        }
        if (c.signal != 0) {
            EXPECT_NE(testing::read_bytes(ws.log_path())
                          .find("Закрытие программы: останавливаю все мосты."),
                      std::string::npos)
                << context();
        }
    }
}

// What the README tells a user whose program sets its port up more than once: open the user side
// at 8N1 whatever the row's line uses, since the row's line settings are the device line's.
// pymodbus, whose connect sets the port up twice, reads and writes the registers of a device whose
// row runs at 8E1.
TEST(EndToEnd, APymodbusMasterAt8N1ReadsAndWritesADeviceOnAn8E1Row) {
    const std::string program = portolan_program();
    if (program.empty()) {
        GTEST_SKIP() << "the portolan program is not built (" << PORTOLAN_PROGRAM_PATH << ")";
    }
    if (!have_mbpoll()) {
        GTEST_SKIP() << "mbpoll is not installed (scripts/setup installs it)";
    }
    const auto python = testing::python_with("pymodbus.client");
    if (!python) {
        GTEST_SKIP() << "no python3 with pymodbus (scripts/setup installs python3-pymodbus)";
    }
    test::XvfbServer xvfb;
    Workspace ws;
    Row row{"Линия 8E1", testing::test_host(31), "COM56", "COM57"};
    row.parity = "E";
    wt32sim::SimOptions o;
    o.host = row.host;
    o.line = wt32sim::LineMode::modbus;
    wt32sim::WT32Sim sim(o);
    if (sim.http_port() != 80) {
        GTEST_SKIP() << "port 80 of " << row.host << " cannot be opened here";
    }
    for (std::uint16_t k = 0; k < 4; ++k) {
        sim.set_holding_register(k, static_cast<std::uint16_t>(3100 + k));
    }
    ws.make_pair(row.user_com, row.bridge_com);
    write_config(ws.config_path(), setupc_program(), {row});
    Program portolan({program}, ws.root() / "portolan.out");
    auto context = [&] {
        return "\nprogram output:\n" + portolan.output() + "\nlog:\n" +
               testing::read_bytes(ws.log_path());
    };
    const fs::path port = ws.com_path(row.user_com);
    ASSERT_TRUE(
        wait_until([&] { return mbpoll_read(port, 0, 4, row.parity).has_value(); }, 30s, 200ms))
        << "the row did not come up" << context();

    // Three runs, as a user starts the program again, at both formats the README names.
    int run = 0;
    for (const std::string format : {"8N1", "8N2", "8N1"}) {
        const std::string trace = "run " + std::to_string(++run) + " at " + format;
        SCOPED_TRACE(trace);
        const auto single = static_cast<std::uint16_t>(100 * run);
        const std::vector<std::uint16_t> several = {static_cast<std::uint16_t>(single + 1), 22, 33};
        const auto out =
            run_pymodbus_master(*python, port, format,
                                {"read:0:4", "write:10:" + std::to_string(single),
                                 "write:20:" + std::to_string(several[0]) + ",22,33", "read:20:3"});
        EXPECT_EQ(out.exit_code, 0) << out.err << context();
        EXPECT_EQ(out.out, "read 0: 3100 3101 3102 3103\nwritten 10\nwritten 20\nread 20: " +
                               std::to_string(several[0]) + " 22 33\n")
            << out.err;
        EXPECT_EQ(sim.holding_register(10), single);
        for (std::size_t k = 0; k < several.size(); ++k) {
            EXPECT_EQ(sim.holding_register(20 + k), several[k]);
        }
    }
    ASSERT_EQ(::kill(portolan.pid(), SIGTERM), 0);
    EXPECT_EQ(portolan.wait_exit(20s), 0) << context();
}

// A master polls its row's user side while the row is stopped: before the program first starts
// it, and again after the program has stopped it. A line whose far end does not listen loses what
// is sent, so once the row starts, the device hears nothing that was sent before the start, and
// every request after it whole. The master sends more than a pseudo-terminal holds (as much as a
// poll cycle of 100 ms sends in ten minutes), so that the purge at the bridge's open cannot hide a
// backlog kept anywhere else on the way.
TEST(EndToEnd, RequestsSentWhileTheRowIsStoppedNeverReachTheDevice) {
    const std::string program = portolan_program();
    if (program.empty()) {
        GTEST_SKIP() << "the portolan program is not built (" << PORTOLAN_PROGRAM_PATH << ")";
    }
    test::XvfbServer xvfb;
    Workspace ws;
    const Row row{"Линия 1", testing::test_host(41), "COM60", "COM61"};
    wt32sim::SimOptions o;
    o.host = row.host;
    o.line = wt32sim::LineMode::modbus;
    o.record_line = true;
    wt32sim::WT32Sim sim(o);
    if (sim.http_port() != 80) {
        GTEST_SKIP() << "port 80 of " << row.host << " cannot be opened here";
    }
    ws.make_pair(row.user_com, row.bridge_com);
    write_config(ws.config_path(), setupc_program(), {row});

    constexpr std::uint16_t kRegister = 5;
    constexpr int kUnanswered = 6000;  // 48,000 bytes
    NumberedMaster master(ws.com_path(row.user_com), kRegister);
    std::optional<Program> portolan;
    int round = 0;
    for (const char* when : {"before the first start", "after a stop"}) {
        SCOPED_TRACE(when);
        if (portolan) {
            ASSERT_EQ(::kill(portolan->pid(), SIGTERM), 0);
            ASSERT_EQ(portolan->wait_exit(20s), 0) << portolan->output();
            ASSERT_TRUE(wait_until([&] { return !sim.client_connected(); }, 5s));
        }
        const std::size_t line_before = sim.line_received().size();
        ASSERT_EQ(master.send_unanswered(kUnanswered), kUnanswered);
        const std::uint16_t last_stale = master.last_number();

        portolan.emplace(std::vector<std::string>{program},
                         ws.root() / ("portolan-" + std::to_string(++round) + ".out"));
        auto context = [&] {
            return "\nprogram output:\n" + portolan->output() + "\nlog:\n" +
                   testing::read_bytes(ws.log_path());
        };
        ASSERT_TRUE(wait_until([&] { return sim.client_connected(); }, 30s)) << context();
        // The master's first answer may wait for the bridge to open its side of the pair; from
        // then on every request is answered.
        ASSERT_TRUE(wait_until([&] { return master.transaction(300ms); }, 30s, 0ms))
            << "no answer once the row started" << context();
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(master.transaction(1s)) << "request " << master.last_number();
        }

        const auto heard =
            heard_requests(std::string_view(sim.line_received()).substr(line_before), kRegister);
        std::vector<std::uint16_t> stale;
        for (const std::uint16_t number : heard.numbers) {
            if (number <= last_stale) {
                stale.push_back(number);
            }
        }
        std::printf(
            "%s: %d requests sent while the row was stopped, %zu of them heard by the "
            "device, %zu bytes of no whole request\n",
            when, kUnanswered, stale.size(), heard.stray_bytes);
        EXPECT_TRUE(stale.empty())
            << "the device heard " << stale.size() << " requests sent before the start, numbers "
            << stale.front() << " to " << stale.back()
            << " (the last sent before it: " << last_stale << ")";
        EXPECT_EQ(heard.stray_bytes, 0u)
            << "bytes on the line that no request after the start sent";
        EXPECT_TRUE(std::is_sorted(heard.numbers.begin(), heard.numbers.end()));
        ASSERT_FALSE(heard.numbers.empty());
        EXPECT_EQ(heard.numbers.back(), master.last_number());
        EXPECT_EQ(sim.holding_register(kRegister), master.last_number());
    }
}

}  // namespace
}  // namespace portolan::e2e
