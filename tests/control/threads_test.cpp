// The shared state under real threads: producers, workers judging currency, session callbacks.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "app_fixture.h"
#include "control/common/real_services.h"
#include "core/errors.h"
#include "core/event.h"
#include "tests/support/wait_until.h"

namespace portolan::testing {
namespace {

TEST(MessageQueueThreads, ManyProducersKeepTheirOwnOrder) {
    AppState state;
    constexpr int producers = 8;
    constexpr int per_producer = 3000;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&state, p] {
            for (int i = 0; i < per_producer; ++i) {
                state.thread_log(std::to_string(p) + ":" + std::to_string(i));
            }
        });
    }
    std::vector<int> next(producers, 0);
    int taken = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (taken < producers * per_producer && std::chrono::steady_clock::now() < deadline) {
        std::optional<QueueMessage> m = state.msg_queue.try_take();
        if (!m) {
            std::this_thread::yield();
            continue;
        }
        const std::string& text = std::get<LogMessage>(*m).text;
        const int p = std::stoi(text.substr(0, text.find(':')));
        const int i = std::stoi(text.substr(text.find(':') + 1));
        ASSERT_EQ(i, next[p]) << "producer " << p;
        ++next[p];
        ++taken;
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(taken, producers * per_producer);
}

TEST_F(ControlTest, WorkersJudgeCurrencyWhileTheUiThreadChangesRows) {
    build();
    const PortConfig copy = row_copy(ID_A);
    const BridgeSessionPtr bridge = app->device_table().session(ID_A);
    AppStatePtr state = app->steps().state();
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, state] {
            for (int n = 0; !stop.load(); ++n) {
                state->_result_is_current(ID_A, copy, bridge, std::int64_t{0});
                state->_port_name(ID_B);
                if (PortRow row = state->_find_port(ID_A)) {
                    [[maybe_unused]] volatile bool enabled = row->enabled;
                }
                // The session's log callback, off the UI thread. A bounded number of lines: the
                // pump drains the queue whole, so workers that post without end on a loaded machine
                // would keep the last drain from ever ending.
                if (n % 200 == 0 && n / 200 < 50) {
                    session(ID_B)->log("строка");
                }
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        change_row(state->devices, 1,
                   [&](PortConfig& row) { row.name = "Печь " + std::to_string(i); });
        change_row(state->devices, 0, [&](PortConfig& row) {
            row.tcp_port = 4001 + i % 2;
            row.last_running = i % 2 == 0;
        });
        app->steps()._refresh_table();
        app->steps()._poll_queue();
    }
    stop = true;
    for (std::thread& t : workers) {
        t.join();
    }
    EXPECT_EQ(session(ID_A)->calls_under_table_lock(), 0);
    EXPECT_EQ(session(ID_B)->calls_under_table_lock(), 0);
}

TEST(ThreadWorkerLauncher, RunsDetachedJobsThatPostBack) {
    auto state = std::make_shared<AppState>();
    ThreadWorkerLauncher launcher;
    for (int i = 0; i < 4; ++i) {
        launcher.launch("worker", [state, i] {
            state->thread_log("job " + std::to_string(i));
            if (i == 3) {
                throw RuntimeError("ends only this thread");
            }
        });
    }
    int got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got < 4 && std::chrono::steady_clock::now() < deadline) {
        if (state->msg_queue.try_take()) {
            ++got;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(got, 4);
}

// A finished job's thread takes the next job (no thread is made per health check), and a job
// never waits behind a running one: the second job here releases the first.
TEST(ThreadWorkerLauncher, ReusesIdleThreadsAndNeverQueuesAJob) {
    const auto one_idle = [](const ThreadWorkerLauncher& pool) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pool.idle_workers() != 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pool.idle_workers() == 1;
    };
    ThreadWorkerLauncher launcher;
    std::mutex mu;
    std::vector<std::thread::id> ran_on;
    const auto record = [&] {
        std::lock_guard lock(mu);
        ran_on.push_back(std::this_thread::get_id());
    };
    launcher.launch("first", record);
    ASSERT_TRUE(one_idle(launcher));
    launcher.launch("second", record);
    ASSERT_TRUE(one_idle(launcher));
    {
        std::lock_guard lock(mu);
        ASSERT_EQ(ran_on.size(), 2u);
        EXPECT_EQ(ran_on[0], ran_on[1]);
    }

    auto released = std::make_shared<Event>();
    auto finished = std::make_shared<Event>();
    launcher.launch("waits", [released, finished] {
        if (released->wait(10.0)) {
            finished->set();
        }
    });
    launcher.launch("releases", [released] { released->set(); });
    EXPECT_TRUE(finished->wait(10.0));
}

// The thread that became idle last takes the next job: a steady load keeps reusing the same warm
// thread while the threads of a past burst wait out their time and end.
TEST(ThreadWorkerLauncher, TheLastIdleThreadTakesTheNextJob) {
    using namespace std::chrono_literals;
    ThreadWorkerLauncher launcher;
    std::mutex mu;
    std::map<std::string, std::thread::id> ran_on;
    const auto record = [&](const std::string& name) {
        std::lock_guard lock(mu);
        ran_on[name] = std::this_thread::get_id();
    };
    auto release_first = std::make_shared<Event>();
    auto release_second = std::make_shared<Event>();
    launcher.launch("first", [&, release_first] {
        record("first");
        release_first->wait(10.0);
    });
    launcher.launch("second", [&, release_second] {
        record("second");
        release_second->wait(10.0);
    });
    // Two threads busy at once; the second one's thread becomes idle after the first one's.
    release_first->set();
    ASSERT_TRUE(wait_until([&] { return launcher.idle_workers() == 1; }, 10s));
    release_second->set();
    ASSERT_TRUE(wait_until([&] { return launcher.idle_workers() == 2; }, 10s));
    for (const char* name : {"third", "fourth"}) {
        launcher.launch(name, [&, name] { record(name); });
        ASSERT_TRUE(wait_until([&] { return launcher.idle_workers() == 2; }, 10s));
    }
    std::lock_guard lock(mu);
    ASSERT_EQ(ran_on.size(), 4u);
    EXPECT_NE(ran_on["first"], ran_on["second"]);
    EXPECT_EQ(ran_on["third"], ran_on["second"]);
    EXPECT_EQ(ran_on["fourth"], ran_on["second"]);
}

}  // namespace
}  // namespace portolan::testing
