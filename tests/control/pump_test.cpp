// The message pump: every kind applied or dropped, guarded messages, the end at exit.
#include "app/constants.h"
#include "app_fixture.h"

namespace portolan::testing {
namespace {

using ::testing::ElementsAre;

// Feeds messages to the controller and checks what each leaves in the saves, the health map, the
// table and the launched work. A test either posts and calls pump(), which drains the queue,
// refreshes the table at most once and re-arms its timer, or calls apply_message() to apply one
// message at once. The result builders copy the row, session and generation as they are at the
// call, so a test builds the result first and changes the state afterwards to make it stale. A
// health result must also carry the token that is still registered for its row when it arrives.
class PumpTest : public ControlTest {
  public:
    void SetUp() override { build(); }
    // With no error set this stands for a successful start, and its cancel signal is new and not
    // set. Tests turn it into a failure or a cancelled start by changing the returned value.
    StartResult start_result(const std::string& id) {
        StartResult r;
        r.cancel = std::make_shared<Event>();
        r.port_id = id;
        r.cfg = row_copy(id);
        r.bridge = app->device_table().session(id);
        r.generation = session(id)->generation();
        return r;
    }
    HealthResult health_result(const std::string& id, HealthTokenPtr token) {
        HealthResult r;
        r.port_id = id;
        r.request = std::move(token);
        r.cfg = row_copy(id);
        r.bridge = app->device_table().session(id);
        r.checked_generation = session(id)->generation();
        // Equal generations mean that the check left the session alone. A check that stopped it
        // reports a later one here.
        r.generation = r.checked_generation;
        r.health.online = true;
        r.health.message = "OK";
        r.health.checked_at = 5.0;
        r.health.tcp_rx_baseline = 0;
        return r;
    }
    // A second call for the same row replaces the first token, which makes any result carrying the
    // older one late.
    HealthTokenPtr register_check(const std::string& id) {
        return app->steps().state()->devices.begin_check(id, true);
    }
    bool saved_running(const std::string& id) {
        // Looks at the newest save only, and there must be one: back() on an empty list is
        // undefined.
        for (const Json& row : fakes.config->saves.back()["ports"]) {
            if (row["id"] == id) {
                return row["last_running"].get<bool>();
            }
        }
        // Without this failure a missing row would return false and satisfy a test that expects
        // "not running".
        ADD_FAILURE() << "row not saved";
        return false;
    }
};

TEST_F(PumpTest, EmptyQueueRearmsIn150) {
    // Even an idle drain must add its next timer, or the pump would stop at the first moment with
    // nothing queued.
    const std::size_t pending = fakes.scheduler->pending();
    pump();
    EXPECT_EQ(fakes.scheduler->pending(), pending + 1);
}

TEST_F(PumpTest, LogAndStatusAndUnknownKinds) {
    const int renders = fakes.view->renders;
    post(LogMessage{"строка один\nстрока два"});
    post(StatusMessage{std::nullopt});
    // The unknown kind stands between two known ones, so it must be dropped without ending the
    // drain.
    post(UnknownMessage{"mystery"});
    post(StatusMessage{ID_A});
    pump();
    // Both status notices of the drain are answered by one table refresh at its end.
    EXPECT_EQ(fakes.view->renders, renders + 1);
    // A two-line message becomes two panel lines, and only the first gets the time stamp.
    EXPECT_EQ(fakes.view->panel[fakes.view->panel.size() - 2], "[2026-01-02 03:04:05] строка один");
    EXPECT_EQ(fakes.view->panel.back(), "строка два");
    EXPECT_EQ(app->steps().state()->msg_queue.size(), 0u);
    EXPECT_EQ(message_kind(QueueMessage{UnknownMessage{"mystery"}}), "mystery");
    EXPECT_EQ(message_kind(QueueMessage{ExitFromTrayMessage{}}), "exit_from_tray");
}

TEST_F(PumpTest, SuccessfulStartSavesRunningAndForcesACheck) {
    post(start_result(ID_A));
    pump();
    EXPECT_TRUE(saved_running(ID_A));
    EXPECT_THAT(checks(), ElementsAre(ID_A));
    // A successful start is no health answer in itself: the record stays absent until the forced
    // check reports.
    EXPECT_FALSE(app->device_table().maps().health.contains(ID_A));
}

TEST_F(PumpTest, FailedStartStoresABlockingRecord) {
    StartResult r = start_result(ID_A);
    r.error = "RuntimeError: WT32 занят";
    // Set before the drain because both times in the record come from the clock, not from the
    // result.
    fakes.clock->set(42.5);
    post(r);
    pump();
    EXPECT_FALSE(saved_running(ID_A));
    const HealthRecord h = app->device_table().maps().health.at(ID_A);
    EXPECT_EQ(h.online, false);
    EXPECT_EQ(h.message, "RuntimeError: WT32 занят");
    EXPECT_TRUE(h.blocking);
    EXPECT_EQ(h.state, "");
    // The outer optional holds a value here whatever the generation is, so a record stored without
    // any generation would not compare equal.
    EXPECT_EQ(h.generation, std::optional<std::optional<std::int64_t>>(r.generation));
    EXPECT_EQ(h.checked_at, 42.5);
    EXPECT_EQ(h.last_check, 42.5);
    EXPECT_TRUE(checks().empty());
}

// Each case: what happens between the request and its result; the result must leave no trace.
TEST_F(PumpTest, StaleStartResultsAreDropped) {
    struct Case {
        const char* what;
        std::function<void(PumpTest&, StartResult&)> change;
    };
    // Each change runs after the result was built. stop() moves the session one generation on;
    // forget() and a refresh give the row another session, so the result's pointer no longer
    // matches even though the settings do.
    const Case cases[] = {
        {"cancelled", [](PumpTest&, StartResult& r) { r.cancel->set(); }},
        {"other generation", [](PumpTest& t, StartResult&) { t.session(ID_A)->stop({}); }},
        {"row deleted",
         [](PumpTest& t, StartResult&) {
             std::vector<PortConfig> rows = row_values(t.app->steps().state()->devices);
             rows.erase(rows.begin());
             set_rows(t.app->steps().state()->devices, rows);
         }},
        {"port changed",
         [](PumpTest& t, StartResult&) {
             change_row(t.app->steps().state()->devices, 0,
                        [](PortConfig& row) { row.tcp_port = 4002; });
         }},
        {"session replaced",
         [](PumpTest& t, StartResult&) {
             t.app->steps().state()->devices.forget(ID_A);
             t.app->steps()._refresh_table();  // the table in step again: a new session
         }},
        {"closing", [](PumpTest& t, StartResult&) { t.app->steps().state()->_closing = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakes.config->saves.clear();
        // A new controller for each case: a deleted row, a changed port or the closing flag left
        // by one case would make the next result stale for the wrong reason.
        build();
        StartResult r = start_result(ID_A);
        c.change(*this, r);
        app->steps().apply_message(r);
        EXPECT_TRUE(fakes.config->saves.empty());
        EXPECT_TRUE(checks().empty());
        EXPECT_FALSE(app->device_table().maps().health.contains(ID_A));
    }
}

TEST_F(PumpTest, RenameKeepsAResultCurrent) {
    StartResult r = start_result(ID_A);
    change_row(app->steps().state()->devices, 0, [&](PortConfig& row) { row.name = "Новое имя"; });
    app->steps().apply_message(r);
    // The forced check is the sign that the result was accepted, although its copy of the row
    // still has the old name.
    EXPECT_EQ(checks().size(), 1u);
}

TEST_F(PumpTest, HealthResultWithReplacedTokenIsDroppedAndRowStaysBusy) {
    HealthTokenPtr old_token = register_check(ID_A);
    HealthTokenPtr new_token = register_check(ID_A);
    // Row, session and generation all match, so the token alone decides. If the late answer
    // cleared the busy mark, another check could begin beside the one that new_token stands for.
    app->steps().apply_message(health_result(ID_A, old_token));
    EXPECT_FALSE(app->device_table().maps().health.contains(ID_A));
    EXPECT_TRUE(app->device_table().maps().health_busy.contains(ID_A));
    EXPECT_EQ(app->device_table().maps().health_requests.at(ID_A), new_token);
}

TEST_F(PumpTest, HealthResultForChangedSettingsClearsTokenButStoresNothing) {
    HealthTokenPtr token = register_check(ID_A);
    HealthResult r = health_result(ID_A, token);
    change_row(app->steps().state()->devices, 0,
               [&](PortConfig& row) { row.web_password = "другой"; });
    // The token is released before the settings are judged. Dropping the result whole would leave
    // the row busy with no check left to clear it.
    app->steps().apply_message(r);
    EXPECT_FALSE(app->device_table().maps().health.contains(ID_A));
    EXPECT_FALSE(app->device_table().maps().health_busy.contains(ID_A));
    EXPECT_FALSE(app->device_table().maps().health_requests.contains(ID_A));
}

TEST_F(PumpTest, InvalidatedHealthResultIsJudgedAgainstItsNewGeneration) {
    HealthTokenPtr token = register_check(ID_A);
    HealthResult r = health_result(ID_A, token);
    // The check stopped the session (device evidence): one generation on.
    session(ID_A)->stop({});
    r.invalidated = true;
    // If the check began at generation 3, its own stop made the session 4. Judged by 3 the result
    // would be dropped as stale; judged by 4 it is current, and the record is stored under 4.
    r.generation = *r.checked_generation + 1;
    fakes.clock->set(77.0);
    app->steps().apply_message(r);
    const HealthRecord h = app->device_table().maps().health.at(ID_A);
    EXPECT_EQ(h.generation, std::optional<std::optional<std::int64_t>>(r.generation));
    // The time of applying, 77.0, and not the 5.0 that the result carries as checked_at.
    EXPECT_EQ(h.last_check, 77.0);
    EXPECT_EQ(h.message, "OK");
    EXPECT_FALSE(app->device_table().maps().health_busy.contains(ID_A));
}

// A hundred rows post dozens of results a second: one drain refreshes the table once, after its
// last message, and the table shows every result of the drain; a drain without any refreshes
// nothing. A message applied alone refreshes at once.
TEST_F(PumpTest, OneRefreshPerDrainShowsEveryResult) {
    HealthTokenPtr a = register_check(ID_A);
    HealthTokenPtr b = register_check(ID_B);
    post(health_result(ID_A, a));
    post(StatusMessage{ID_A});
    post(health_result(ID_B, b));
    const int renders = fakes.view->renders;
    pump();
    EXPECT_EQ(fakes.view->renders, renders + 1);
    EXPECT_TRUE(app->device_table().maps().health.contains(ID_A));
    EXPECT_TRUE(app->device_table().maps().health.contains(ID_B));
    // What a refresh made now would show is what the drain's refresh showed.
    const std::vector<TableRow> shown = fakes.view->table;
    app->steps()._refresh_table();
    EXPECT_EQ(fakes.view->table, shown);
    // Read again because the refresh made by hand above raised the count.
    const int after = fakes.view->renders;
    post(LogMessage{"только строка"});
    pump();
    EXPECT_EQ(fakes.view->renders, after);
    app->steps().apply_message(StatusMessage{std::nullopt});
    EXPECT_EQ(fakes.view->renders, after + 1);
}

TEST_F(PumpTest, StopResultSavesNotRunningOrRestarts) {
    StopResult stop{ID_A, row_copy(ID_A), app->device_table().session(ID_A),
                    session(ID_A)->generation(), false};
    // Set after the result copied the row. The flag is no bridge setting, so the result stays
    // current, and the false in the save can only come from applying it.
    change_row(app->steps().state()->devices, 0, [&](PortConfig& row) { row.last_running = true; });
    app->steps().apply_message(stop);
    EXPECT_FALSE(saved_running(ID_A));
    stop.restart_after = true;
    fakes.config->saves.clear();
    // The same result is still current, since applying it once changed nothing but last_running.
    // With a restart due it launches a start and saves nothing.
    app->steps().apply_message(stop);
    EXPECT_THAT(starts(), ElementsAre(ID_A));
    EXPECT_TRUE(fakes.config->saves.empty());
}

TEST_F(PumpTest, OtherKindsReachTheirOperations) {
    fakes.com->details = {{"COM7", ""}};
    post(RefreshPortsMessage{});
    post(StartPortMessage{ID_B});
    post(RestoreFromTrayMessage{});
    pump();
    EXPECT_EQ(app->steps().com_inventory().available_com_ports, std::vector<std::string>{"COM7"});
    EXPECT_THAT(starts(), ElementsAre(ID_B));
    // The order is part of the check: the window is shown before it is raised and given the focus.
    EXPECT_THAT(fakes.view->calls, ElementsAre("deiconify", "lift", "focus_force"));
    EXPECT_EQ(texts().back(), "Окно восстановлено из трея.");
}

TEST_F(PumpTest, NothingQueuedBehindExitIsApplied) {
    post(LogMessage{"до выхода"});
    post(ExitFromTrayMessage{});
    post(StartPortMessage{ID_A});
    post(LogMessage{"после выхода"});
    pump();
    EXPECT_TRUE(app->closing());
    EXPECT_TRUE(fakes.view->destroyed);
    EXPECT_TRUE(starts().empty());
    // The closing line being last shows that the log message behind the exit was dropped along
    // with the start.
    EXPECT_EQ(texts().back(), "Закрытие программы: останавливаю все мосты.");
    // Exit cancels the timers, and the drain that met it must not arm another one.
    EXPECT_EQ(fakes.scheduler->pending(), 0u);
}

TEST_F(PumpTest, AFailingMessageIsLoggedAndTheDrainGoesOn) {
    fakes.config->fail_saves = true;
    StartResult failed = start_result(ID_A);
    failed.error = "OSError: нет COM";
    post(failed);
    post(LogMessage{"следующее"});
    const std::size_t pending = fakes.scheduler->pending();
    pump();
    // The save failed, but the row's record was stored and the table refreshed.
    EXPECT_TRUE(app->device_table().maps().health.contains(ID_A));
    const auto t = texts();
    // The error takes the failed message's place in the log, ahead of the line queued behind it.
    EXPECT_EQ(t[t.size() - 2], "PermissionError: [Errno 13] Permission denied: 'config.json'");
    EXPECT_EQ(t.back(), "следующее");
    // The drain re-arms after a failure too; otherwise one failed save would silence the pump.
    EXPECT_EQ(fakes.scheduler->pending(), pending + 1);
}

}  // namespace
}  // namespace portolan::testing
