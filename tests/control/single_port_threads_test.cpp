// The single-port controller on real worker threads: a Стоп pressed while the start worker waits
// for the device leaves nothing running, and many threads posting at once keep their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "app/constants.h"
#include "control/common/real_services.h"
#include "single_port_fakes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace portolan::testing {
namespace {

// Runs the single-port controller with workers on real threads, while the view, session, device
// and COM side are fakes. The test thread plays the window's part: it presses start and stop, and
// calls _poll_queue to bring what workers posted into the view. The two stop tests park the start
// worker inside a scripted device hook with a pair of promises, one saying the hook was reached
// and one letting it go on, so the stop lands at a known point and not by luck of timing. The last
// test has many threads post through the shared state before a single poll.
std::shared_ptr<single::App> make_app(Fakes& fakes, const std::shared_ptr<FakeSingleView>& view,
                                      const std::shared_ptr<ScriptedDeviceFactory>& devices,
                                      const Json& doc) {
    single::Services s = single_port_services(fakes, view, devices, fakes.com,
                                              std::make_shared<ThreadWorkerLauncher>(), doc);
    s.log_file = EventLogFile(fakes.log_path);
    return single::App::create(std::move(s));
}

TEST(SinglePortThreads, StopDuringTheDeviceStepLeavesNothingRunning) {
    TempDir dir;
    Fakes fakes(dir.path());
    auto view = std::make_shared<FakeSingleView>();
    auto devices = std::make_shared<ScriptedDeviceFactory>();
    std::promise<void> waiting;
    std::promise<void> release;
    // A shared_future can be copied, so the hook captures its own handle by value.
    std::shared_future<void> released = release.get_future().share();
    devices->script->on_wait = [&waiting, released] {
        // A promise can be set once; a second pass through this hook would throw.
        waiting.set_value();
        released.wait();
    };
    auto app = make_app(fakes, view, devices, {{"auto_configure_wt32", true}});
    auto session = std::dynamic_pointer_cast<FakeSession>(app->bridge());

    app->start_bridge();
    waiting.get_future().wait();
    app->stop_bridge();
    // The stop must reach the session while the device step is still held, so this is checked
    // before the release.
    ASSERT_TRUE(wait_until([&] { return session->stops() == 1; }));
    release.set_value();
    ASSERT_TRUE(wait_until([&] { return app->state()->start_workers.load() == 0; }));
    // Both workers have posted their last messages once the buttons come back.
    ASSERT_TRUE(wait_until([&] {
        // Polled on every round, because a worker may post after an earlier poll has found the
        // queue empty.
        app->_poll_queue();
        return view->start_enabled && !view->stop_enabled;
    }));
    EXPECT_FALSE(session->running());
    const auto t = view->texts();
    EXPECT_EQ(t.back(), "Старт отменен.");
}

// Стоп pressed while the start switches the device's bridge on: the stop's switch-off comes after
// that switch-on, so the device's bridge ends off.
TEST(SinglePortThreads, StopDuringTheSwitchOnLeavesTheDeviceBridgeOff) {
    TempDir dir;
    Fakes fakes(dir.path());
    auto view = std::make_shared<FakeSingleView>();
    auto devices = std::make_shared<ScriptedDeviceFactory>();
    std::promise<void> switching;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Atomic because a worker thread may write it while the test thread reads it.
    std::atomic<bool> switch_off_called{false};
    devices->script->on_set_bridge = [&switching, &switch_off_called, released](bool on) {
        if (on) {
            switching.set_value();
            released.wait();
        } else {
            switch_off_called = true;
        }
    };
    auto app = make_app(fakes, view, devices,
                        {{"auto_configure_wt32", true}, {"disable_wt32_on_stop", true}});
    auto session = std::dynamic_pointer_cast<FakeSession>(app->bridge());

    app->start_bridge();
    switching.get_future().wait();
    app->stop_bridge();
    ASSERT_TRUE(wait_until([&] { return session->stops() == 1; }));
    // A switch-off that overtakes the switch-on shows up at once; one that waits does not.
    wait_until([&] { return switch_off_called.load(); }, std::chrono::milliseconds(300));
    release.set_value();
    // Both conditions are needed before the calls are read: the start worker has ended, and the
    // switch-off has reported its result.
    ASSERT_TRUE(wait_until([&] {
        app->_poll_queue();
        const auto t = view->texts();
        return app->state()->start_workers.load() == 0 &&
               std::find(t.begin(), t.end(), "WT32 RS485 COM выключен") != t.end();
    }));
    std::vector<std::string> switches;
    for (const std::string& call : devices->script->calls) {
        if (call.starts_with("set_bridge")) {
            switches.push_back(call);
        }
    }
    // One switch-on and one switch-off; with exactly two, the last being off proves the order.
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches.back(), "set_bridge off N");
    EXPECT_FALSE(session->running());
}

TEST(SinglePortThreads, ManyProducersKeepTheirOwnOrder) {
    TempDir dir;
    Fakes fakes(dir.path());
    auto view = std::make_shared<FakeSingleView>();
    auto app = make_app(fakes, view, std::make_shared<ScriptedDeviceFactory>(), Json::object());
    // Texts already shown at creation are skipped by counting from here.
    const std::size_t before = view->texts().size();
    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    std::vector<std::thread> producers;
    for (int p = 0; p < kThreads; ++p) {
        // p is copied, since the loop changes it while the threads run.
        producers.emplace_back([state = app->state(), p] {
            for (int i = 0; i < kEach; ++i) {
                state->thread_log(std::to_string(p) + ":" + std::to_string(i));
                // Status posts are mixed in but must add no text: the count below expects only the
                // 8 * 200 = 1600 log lines.
                state->thread_status();
            }
        });
    }
    for (auto& t : producers) {
        t.join();
    }
    // One poll after the joins must drain everything posted.
    app->_poll_queue();
    const auto t = view->texts();
    ASSERT_EQ(t.size() - before, static_cast<std::size_t>(kThreads * kEach));
    // Next number expected from each producer. Threads may interleave freely: "3:0", "5:0", "3:1"
    // passes, but "3:1" ahead of "3:0" fails, as next[3] is still 0.
    std::vector<int> next(kThreads, 0);
    for (std::size_t i = before; i < t.size(); ++i) {
        const auto colon = t[i].find(':');
        const int p = std::stoi(t[i].substr(0, colon));
        EXPECT_EQ(std::stoi(t[i].substr(colon + 1)), next[p]++);
    }
}

}  // namespace
}  // namespace portolan::testing
