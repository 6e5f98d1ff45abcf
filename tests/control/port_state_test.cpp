// Per-port state: result currency, sessions kept in step with rows, pending work cancelled.
#include "app_fixture.h"

namespace portolan::testing {
namespace {

class PortStateTest : public ControlTest {
  protected:
    void SetUp() override { build(); }
};

TEST_F(PortStateTest, EveryBridgeSettingMakesAResultStaleButTheOthersDoNot) {
    const std::vector<std::pair<const char*, std::function<void(PortConfig&)>>> changes = {
        {"enabled", [](PortConfig& p) { p.enabled = false; }},
        {"host", [](PortConfig& p) { p.host = "127.0.0.9"; }},
        {"web_password", [](PortConfig& p) { p.web_password = "x"; }},
        {"tcp_port", [](PortConfig& p) { p.tcp_port = 1; }},
        {"user_com", [](PortConfig& p) { p.user_com = "COM30"; }},
        {"bridge_com", [](PortConfig& p) { p.bridge_com = "COM31"; }},
        {"baud", [](PortConfig& p) { p.baud = 115200; }},
        {"data_bits", [](PortConfig& p) { p.data_bits = 7; }},
        {"parity", [](PortConfig& p) { p.parity = "E"; }},
        {"stop_bits", [](PortConfig& p) { p.stop_bits = 2; }},
        {"idle_timeout_sec", [](PortConfig& p) { p.idle_timeout_sec = 1; }},
    };
    const BridgeSessionPtr bridge = app->state()->bridge_of(ID_A);
    for (const auto& [key, change] : changes) {
        SCOPED_TRACE(key);
        PortConfig copy = row_copy(ID_A);
        change(copy);
        EXPECT_FALSE(app->_result_is_current(ID_A, copy, bridge));
    }
    PortConfig same = row_copy(ID_A);
    same.name = "другое";
    same.last_running = !same.last_running;
    same.auto_start_bridge = !same.auto_start_bridge;
    same.auto_configure_wt32 = !same.auto_configure_wt32;
    same.disable_wt32_on_stop = !same.disable_wt32_on_stop;
    EXPECT_TRUE(app->_result_is_current(ID_A, same, bridge));
    EXPECT_TRUE(app->_result_is_current(ID_A, same, bridge, session(ID_A)->generation()));
    EXPECT_FALSE(app->_result_is_current(ID_A, same, bridge, session(ID_A)->generation() + 1));
    EXPECT_FALSE(app->_result_is_current(ID_A, same, nullptr));
    EXPECT_FALSE(app->_result_is_current("0000", same, bridge));
}

TEST_F(PortStateTest, ARequestForARowWithoutSessionStaysCurrentOnlyWhileItHasNone) {
    app->state()->bridges.erase(ID_B);
    const PortConfig copy = row_copy(ID_B);
    EXPECT_TRUE(app->_result_is_current(ID_B, copy, nullptr));
    app->_ensure_bridges();
    EXPECT_FALSE(app->_result_is_current(ID_B, copy, nullptr));
}

TEST_F(PortStateTest, VanishedRowsLoseTheirSessionsAndPendingWork) {
    auto signal = std::make_shared<Event>();
    auto old_session = session(ID_A);
    app->state()->start_requests[ID_A] = signal;
    app->state()->bridge_start_busy.insert(ID_A);
    app->state()->health_busy.insert(ID_A);
    app->state()->health_requests[ID_A] = std::make_shared<const HealthToken>();
    app->ports().erase(app->ports().begin());
    app->_ensure_bridges();

    EXPECT_TRUE(signal->is_set());
    EXPECT_TRUE(app->state()->start_requests.contains(ID_A));  // the worker removes it
    EXPECT_TRUE(app->state()->bridge_start_busy.contains(ID_A));
    EXPECT_FALSE(app->state()->health_busy.contains(ID_A));
    EXPECT_FALSE(app->state()->health_requests.contains(ID_A));
    EXPECT_EQ(old_session->stops(), 1);
    EXPECT_FALSE(app->state()->bridges.contains(ID_A));
    EXPECT_EQ(old_session->calls_under_window_lock(), 0);

    // The deleted row's session still logs, under the id.
    old_session->log("Мост остановлен.");
    pump();
    EXPECT_EQ(texts().back(), "[" + ID_A + "] Мост остановлен.");

    app->ports().clear();
    app->_ensure_bridges();
    EXPECT_TRUE(app->state()->bridges.empty());
}

TEST_F(PortStateTest, SessionLinesCarryTheCurrentNameAndStatusRefreshes) {
    app->ports()[1]->name = "Печь 2";
    session(ID_B)->log("Подключено.");
    const int renders = fakes.view->renders;
    session(ID_B)->emit_status();
    pump();
    EXPECT_EQ(texts().back(), "[Печь 2] Подключено.");
    EXPECT_EQ(fakes.view->renders, renders + 1);
    EXPECT_EQ(app->_port_name("nope"), "nope");
}

TEST_F(PortStateTest, RunningMeansRunningWithoutStopEvent) {
    auto s = session(ID_A);
    EXPECT_FALSE(app->_port_is_running(row_copy(ID_A)));
    s->start(row_copy(ID_A), Json(), nullptr);
    EXPECT_TRUE(app->_port_is_running(row_copy(ID_A)));
    s->fail_pump();
    EXPECT_FALSE(app->_port_is_running(row_copy(ID_A)));
}

TEST_F(PortStateTest, CancelWithoutPendingWorkChangesNothing) {
    app->_cancel_port_requests(ID_B);
    EXPECT_TRUE(app->state()->start_requests.empty());
    EXPECT_TRUE(app->state()->health_busy.empty());
}

TEST(LeafLock, PostingUnderTheWindowLockAborts) {
    if (!leaf_lock_checked()) {
        GTEST_SKIP() << "checked in debug and sanitizer builds";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AppState state;
    EXPECT_DEATH(
        {
            WindowLockGuard lock(state.port_state_lock);
            state.thread_log("под замком");
        },
        "window lock held during post");
}

}  // namespace
}  // namespace portolan::testing
