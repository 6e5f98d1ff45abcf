// Per-port state: result currency, sessions kept in step with rows, pending work cancelled.
#include "app_fixture.h"

namespace portolan::testing {
namespace {

// Checks that a result counts only while the row's bridge settings, its session and the generation
// still match the request, and that sessions, start requests and health checks go when their row
// goes. The tests edit the rows first and then call _reconcile_rows(), which brings the sessions
// into line, and read the maps only after that. Log lines and status notices from a session wait
// in the message queue, so the tests look at the panel and the render count after pump().
class PortStateTest : public ControlTest {
  protected:
    void SetUp() override { build(); }
};

TEST_F(PortStateTest, EveryBridgeSettingMakesAResultStaleButTheOthersDoNot) {
    // Each entry changes one field on a fresh copy of the row, so a comparison that left that
    // field out fails under its own key. A value here must differ from the fixture row's, or the
    // copy would still count as current.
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
    const BridgeSessionPtr bridge = app->device_table().session(ID_A);
    for (const auto& [key, change] : changes) {
        SCOPED_TRACE(key);
        PortConfig copy = row_copy(ID_A);
        change(copy);
        EXPECT_FALSE(app->steps().state()->_result_is_current(ID_A, copy, bridge));
    }
    // All five are changed at once: if even one counted as a bridge setting, the result would be
    // stale. The flags are inverted rather than set, so they differ whatever the fixture row
    // holds.
    PortConfig same = row_copy(ID_A);
    same.name = "другое";
    same.last_running = !same.last_running;
    same.auto_start_bridge = !same.auto_start_bridge;
    same.auto_configure_wt32 = !same.auto_configure_wt32;
    same.disable_wt32_on_stop = !same.disable_wt32_on_stop;
    EXPECT_TRUE(app->steps().state()->_result_is_current(ID_A, same, bridge));
    EXPECT_TRUE(
        app->steps().state()->_result_is_current(ID_A, same, bridge, session(ID_A)->generation()));
    // The generation is an optional last argument. Left out, only row and session are compared;
    // given, it must equal the session's own, so one too high is refused although everything else
    // matches.
    EXPECT_FALSE(app->steps().state()->_result_is_current(ID_A, same, bridge,
                                                          session(ID_A)->generation() + 1));
    EXPECT_FALSE(app->steps().state()->_result_is_current(ID_A, same, nullptr));
    EXPECT_FALSE(app->steps().state()->_result_is_current("0000", same, bridge));
}

TEST_F(PortStateTest, ARequestForARowWithoutSessionStaysCurrentOnlyWhileItHasNone) {
    // Drops the session but leaves the row, so a null session is what a request made now would
    // carry. The reconcile below gives the row a session, and the same unchanged copy then turns
    // stale.
    app->steps().state()->devices.forget(ID_B);
    const PortConfig copy = row_copy(ID_B);
    EXPECT_TRUE(app->steps().state()->_result_is_current(ID_B, copy, nullptr));
    app->steps()._reconcile_rows();  // keeps the sessions in step with the rows
    EXPECT_FALSE(app->steps().state()->_result_is_current(ID_B, copy, nullptr));
}

TEST_F(PortStateTest, VanishedRowsLoseTheirSessionsAndPendingWork) {
    // Held here because the map entry goes with the row, while the stop count and the late log
    // line are still read from this session.
    auto old_session = session(ID_A);
    const CancelSignal signal = app->steps().state()->devices.begin_start(ID_A);
    ASSERT_TRUE(app->steps().state()->devices.begin_check(ID_A, false));
    app->steps().state()->devices.set_health(ID_A, HealthRecord{});
    ASSERT_TRUE(app->steps().state()->devices.take_auto_start_slot(ID_B, 10.0, 5.0));
    std::vector<PortConfig> rows = row_values(app->steps().state()->devices);
    // ID_A is the first row, so this deletes it and leaves ID_B.
    rows.erase(rows.begin());
    set_rows(app->steps().state()->devices, rows);
    app->steps()._reconcile_rows();  // keeps the sessions in step with the rows

    // The row is forgotten whole: its start is cancelled and no map keeps anything of it.
    EXPECT_TRUE(signal->is_set());
    const RowMaps maps = app->device_table().maps();
    EXPECT_FALSE(maps.start_requests.contains(ID_A));
    EXPECT_FALSE(maps.bridge_start_busy.contains(ID_A));
    EXPECT_FALSE(maps.health_busy.contains(ID_A));
    EXPECT_FALSE(maps.health_requests.contains(ID_A));
    EXPECT_FALSE(maps.health.contains(ID_A));
    EXPECT_FALSE(maps.bridges.contains(ID_A));
    EXPECT_TRUE(maps.bridge_start_attempts.contains(ID_B));  // the row that stays keeps its own
    EXPECT_EQ(old_session->stops(), 1);
    // The cancelled worker's end finds nothing to release.
    app->steps().state()->devices.end_start(ID_A, signal);
    EXPECT_FALSE(app->device_table().start_busy(ID_A));
    // Posting under the table lock aborts in checked builds, and a session posts its lines and
    // notices, so the reconcile has to call it with that lock released.
    EXPECT_EQ(old_session->calls_under_table_lock(), 0);

    // The deleted row's session still logs, under the row's last name.
    old_session->log("Мост остановлен.");
    pump();
    EXPECT_EQ(texts().back(), "[Пресс] Мост остановлен.");

    set_rows(app->steps().state()->devices, {});
    app->steps()._reconcile_rows();  // keeps the sessions in step with the rows
    EXPECT_TRUE(app->device_table().maps().bridges.empty());
}

// As many records as rows is not enough to leave the sessions alone: a row that took another id,
// or two rows under one id, leave a record that no row has any more.
TEST_F(PortStateTest, SessionsFollowRowsWhoseIdsChangeUnderTheSameCount) {
    const auto bridged = [&] {
        std::set<std::string> ids;
        for (const auto& [id, session] : app->device_table().maps().bridges) {
            ids.insert(id);
        }
        return ids;
    };
    app->steps()._reconcile_rows();
    ASSERT_EQ(bridged(), (std::set<std::string>{ID_A, ID_B}));
    auto b = session(ID_B);
    // Two rows and two sessions before and after: only comparing ids shows that ID_B's session has
    // no row and ID_C has no session.
    change_row(app->steps().state()->devices, 1, [&](PortConfig& row) { row.id = ID_C; });
    app->steps()._reconcile_rows();
    EXPECT_EQ(b->stops(), 1);
    EXPECT_EQ(bridged(), (std::set<std::string>{ID_A, ID_C}));

    auto c = session(ID_C);
    // Now both rows are ID_A while the sessions are ID_A and ID_C. The counts are equal again, yet
    // one session has to go.
    change_row(app->steps().state()->devices, 1, [&](PortConfig& row) { row.id = ID_A; });
    app->steps()._reconcile_rows();
    EXPECT_EQ(c->stops(), 1);
    EXPECT_EQ(bridged(), (std::set<std::string>{ID_A}));
}

TEST_F(PortStateTest, SessionLinesCarryTheCurrentNameAndStatusRefreshes) {
    // The session already exists when the row is renamed, so a prefix fixed at its creation would
    // show the old name below.
    change_row(app->steps().state()->devices, 1, [&](PortConfig& row) { row.name = "Печь 2"; });
    session(ID_B)->log("Подключено.");
    const int renders = fakes.view->renders;
    session(ID_B)->emit_status();
    pump();
    EXPECT_EQ(texts().back(), "[Печь 2] Подключено.");
    EXPECT_EQ(fakes.view->renders, renders + 1);
    // An id without a row is its own name, so a line about it can still be labelled.
    EXPECT_EQ(app->steps().state()->_port_name("nope"), "nope");
}

TEST_F(PortStateTest, CancelWithoutPendingWorkChangesNothing) {
    app->steps().state()->devices.cancel_requests(ID_B);
    EXPECT_TRUE(app->device_table().maps().start_requests.empty());
    EXPECT_TRUE(app->device_table().maps().health_busy.empty());
}

TEST(LeafLock, PostingUnderTheTableLockAborts) {
    if (!leaf_lock_checked()) {
        GTEST_SKIP() << "checked in debug and sanitizer builds";
    }
    // The threadsafe style runs the death test in a freshly started process instead of a bare
    // fork, which could inherit locks held by other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AppState state;
    LeafMutex mutex;
    // The lock is taken inside the statement, so only the child process holds it and dies; the
    // parent goes on with its mutex free.
    EXPECT_DEATH(
        {
            LeafLockGuard lock(mutex);
            state.thread_log("под замком");
        },
        "leaf lock held during post");
}

}  // namespace
}  // namespace portolan::testing
