// Start, stop, the automatic pass and health checks, step by step: every worker runs when the
// test says so, and hooks on the scripted device act as the UI thread while a worker waits on it.
#include <cmath>

#include "app/constants.h"
#include "orchestration_fixture.h"

namespace portolan::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class StartTest : public OrchestrationTest {
  public:
    void SetUp() override { build(); }
};

TEST_F(StartTest, RefusalsComeInTheirOrder) {
    // Disabled wins over a duplicate address: only the one line.
    change_row_with_id(app->steps().state()->devices, ID_B,
                       [&](PortConfig& r) { r.host = "127.0.0.2"; });
    change_row_with_id(app->steps().state()->devices, ID_B,
                       [&](PortConfig& r) { r.enabled = false; });
    app->steps().orchestration().start_port(ID_B);
    EXPECT_EQ(texts().back(), "[Печь] Порт отключен в настройках.");
    EXPECT_TRUE(fakes.view->boxes.empty());

    // An enabled duplicate: disabled, marked, saved, warned; nothing started.
    change_row_with_id(app->steps().state()->devices, ID_B,
                       [&](PortConfig& r) { r.enabled = true; });
    change_row_with_id(app->steps().state()->devices, ID_B,
                       [&](PortConfig& r) { r.last_running = true; });
    const std::size_t saves = fakes.config->saves.size();
    app->steps().orchestration().start_port(ID_B);
    EXPECT_FALSE(row(ID_B)->enabled);
    EXPECT_FALSE(row(ID_B)->last_running);
    EXPECT_EQ(app->device_table().maps().health.at(ID_B).state, DUPLICATE_IP_STATE_TEXT);
    EXPECT_GT(fakes.config->saves.size(), saves);
    EXPECT_FALSE(fakes.config->saves.back()["ports"][1]["enabled"].get<bool>());
    ASSERT_EQ(fakes.view->boxes.size(), 1u);
    EXPECT_EQ(fakes.view->boxes[0].kind, "warning");
    EXPECT_EQ(fakes.view->boxes[0].title, "Portolan");
    EXPECT_EQ(fakes.view->boxes[0].text,
              "Дублирующий IP 127.0.0.2. Смените IP, чтобы ввести устройство в работу.");
    EXPECT_EQ(fakes.launcher->waiting(), 0u);
    // The table refresh's duplicate rule turned the other row off too; give it its own address.
    change_row_with_id(app->steps().state()->devices, ID_B,
                       [&](PortConfig& r) { r.host = "127.0.0.3"; });
    change_row_with_id(app->steps().state()->devices, ID_A,
                       [&](PortConfig& r) { r.enabled = true; });

    // Unknown row, then an accepted one, then the same row while busy: one worker only. The
    // accepted start forgets the row's last health, here the shared address's record.
    ASSERT_TRUE(app->device_table().maps().health.contains(ID_A));
    app->steps().orchestration().start_port("nope");
    app->steps().orchestration().start_port(ID_A);
    app->steps().orchestration().start_port(ID_A);
    EXPECT_EQ(fakes.launcher->waiting(), 1u);
    EXPECT_EQ(texts().back(), "[Пресс] Запуск моста COM20 -> 127.0.0.2:4001.");
    EXPECT_FALSE(app->device_table().maps().health.contains(ID_A));

    // A healthy running session refuses; one whose pump failed may start again.
    fakes.launcher->run_all();
    ASSERT_TRUE(session(ID_A)->running());
    app->steps().orchestration().start_port(ID_A);
    EXPECT_EQ(fakes.launcher->waiting(), 0u);
    const int stops = session(ID_A)->stops();
    session(ID_A)->fail_pump();
    app->steps().orchestration().start_port(ID_A);
    EXPECT_EQ(fakes.launcher->waiting(), 1u);
    fakes.launcher->run_all();
    EXPECT_EQ(session(ID_A)->stops(),
              stops + 1);  // the failed session is stopped before the device
    EXPECT_TRUE(session(ID_A)->running());

    // Closing refuses everything.
    app->steps()._cancel_after_callbacks();
    session(ID_A)->fail_pump();
    app->steps().orchestration().start_port(ID_A);
    EXPECT_EQ(fakes.launcher->waiting(), 0u);
}

TEST_F(StartTest, ASecondStartWaitsForTheFirstWorkersFinalStepEvenAfterACancel) {
    app->steps().orchestration().start_port(ID_A);
    app->steps().orchestration().stop_port(
        ID_A, false,
        false);  // cancels the start; its marks stay with its worker
    EXPECT_TRUE(start_busy(ID_A));
    app->steps().orchestration().start_port(ID_A);
    EXPECT_EQ(fakes.launcher->waiting(), 2u);  // the start and the stop, no second start
    fakes.launcher->run_next();                // the cancelled start ends
    EXPECT_FALSE(start_busy(ID_A));
    EXPECT_FALSE(session(ID_A)->running());
    app->steps().orchestration().start_port(ID_A);
    EXPECT_EQ(fakes.launcher->waiting(), 2u);  // the stop and the new start
    EXPECT_TRUE(start_busy(ID_A));
}

TEST_F(StartTest, AnOlderWorkerLeavesANewerRequestsMarks) {
    app->steps().orchestration().start_port(ID_A);
    const CancelSignal first = app->device_table().maps().start_requests.at(ID_A);
    // The row's session is replaced (as an import does): the old request's entry is overwritten
    // by a newer one whose marks must survive the old worker's end.
    app->steps().state()->devices.forget(ID_A);
    const CancelSignal newer = app->steps().state()->devices.begin_start(ID_A);
    fakes.launcher->run_all();
    EXPECT_EQ(app->device_table().maps().start_requests.at(ID_A), newer);
    EXPECT_TRUE(start_busy(ID_A));
    EXPECT_NE(first, newer);
}

TEST_F(StartTest, ACancelDuringPreparationPostsOnlyStatus) {
    auto device = devices->at("127.0.0.2");
    device->on_call = [&](const std::string& call) {
        if (call == "bridge") {
            app->steps().orchestration().stop_port(ID_A, false, false);
        }
    };
    app->steps().orchestration().start_port(ID_A);
    drain();
    fakes.launcher->run_next();  // the start worker
    const auto messages = drain();
    EXPECT_TRUE(of<StartResult>(messages).empty());
    for (const std::string& line : logs(messages)) {
        EXPECT_THAT(line, ::testing::Not(HasSubstr("Старт не удался")));
    }
    EXPECT_EQ(of<StatusMessage>(messages).size(), 1u);
    EXPECT_EQ(session(ID_A)->generation(), 0);  // never started
    EXPECT_FALSE(start_busy(ID_A));
}

TEST_F(StartTest, ASettingChangeDuringPreparationStopsTheStartARenameDoesNot) {
    struct Case {
        const char* what;
        std::function<void(PortConfig&)> change;
        bool starts;
    };
    const Case cases[] = {
        {"rename", [](PortConfig& r) { r.name = "Новое имя"; }, true},
        {"host", [](PortConfig& r) { r.host = "127.0.0.9"; }, false},
        {"baud", [](PortConfig& r) { r.baud = 19200; }, false},
        {"tcp port", [](PortConfig& r) { r.tcp_port = 4002; }, false},
        {"internal COM", [](PortConfig& r) { r.bridge_com = "COM29"; }, false},
        {"password", [](PortConfig& r) { r.web_password = "x"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto device = devices->at("127.0.0.2");
        device->on_call = [&](const std::string& call) {
            if (call == "status") {
                change_row_with_id(app->steps().state()->devices, ID_A, c.change);
            }
        };
        app->steps().orchestration().start_port(ID_A);
        fakes.launcher->run_all();
        EXPECT_EQ(session(ID_A)->running(), c.starts);
        EXPECT_EQ(of<StartResult>(drain()).size(), c.starts ? 1u : 0u);
        EXPECT_FALSE(start_busy(ID_A));
        device->on_call = nullptr;
        // Back to a fresh table for the next case.
        app->steps().destroy();
        sessions->made.clear();
        build();
    }
}

// The duplicate-address rule switches the row off and stops its session on the spot: a start
// worker already past its last check must not open the session again.
TEST_F(StartTest, TheDuplicateRuleCancelsAStartPastItsLastCheck) {
    app->steps().orchestration().start_port(ID_A);
    session(ID_A)->before_start = [&] {
        change_row_with_id(app->steps().state()->devices, ID_B,
                           [&](PortConfig& r) { r.host = "127.0.0.2"; });
        app->steps()._reconcile_rows();
    };
    drain();
    fakes.launcher->run_all();
    EXPECT_FALSE(row(ID_A)->enabled);
    EXPECT_FALSE(session(ID_A)->running());
    EXPECT_TRUE(of<StartResult>(drain()).empty());
    EXPECT_FALSE(start_busy(ID_A));
    EXPECT_EQ(app->device_table().maps().health.at(ID_A).state, DUPLICATE_IP_STATE_TEXT);
}

TEST_F(StartTest, ResultsCarryTheGenerationsTheirStepsLeft) {
    // Success: the start attempt's own generation.
    app->steps().orchestration().start_port(ID_A);
    fakes.launcher->run_all();
    auto results = of<StartResult>(drain());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].generation, 1);
    EXPECT_FALSE(results[0].error);
    EXPECT_FALSE(results[0].state);

    // A refused preparation: no start attempt, the worker's stop advances once.
    auto device = devices->at("127.0.0.3");
    device->bridge["client_connected"] = true;
    device->bridge["client_ip"] = "127.0.0.77";
    app->steps().orchestration().start_port(ID_B);
    fakes.launcher->run_all();
    const auto messages = drain();
    results = of<StartResult>(messages);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].generation, 1);
    EXPECT_EQ(results[0].error,
              "RuntimeError: Устройство занято: уже подключен клиент 127.0.0.77.");
    EXPECT_EQ(results[0].state, BUSY_STATE_TEXT);
    EXPECT_EQ(device->calls, (std::vector<std::string>{"login", "bridge"}));  // no write
    const auto lines = logs(messages);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "[Печь] Старт не удался: RuntimeError: Устройство занято: уже подключен клиент "
              "127.0.0.77.. Проверьте, что режим прозрачного RS485 COM включен в web-интерфейсе "
              "WT32.");
    EXPECT_EQ(lines[1],
              "[Печь] Ход неудачного старта:\n  шаг: подготовка WT32\n  строка: Печь (" + ID_B +
                  ")\n  WT32: 127.0.0.3:4001, COM COM23\n  RuntimeError: Устройство занято: уже "
                  "подключен клиент 127.0.0.77.");

    // A session start that raised: its attempt, then the stop.
    device->bridge = matching_bridge();
    session(ID_B)->fail_next_start = "нет COM23";
    app->steps().orchestration().start_port(ID_B);
    fakes.launcher->run_all();
    results = of<StartResult>(drain());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].generation, 3);
    EXPECT_EQ(results[0].error, "RuntimeError: нет COM23");
    EXPECT_EQ(results[0].state, "");

    // The pump turns the failure into a blocking record and a saved flag.
    app->steps().apply_message(results[0]);
    const HealthRecord record = app->device_table().maps().health.at(ID_B);
    EXPECT_EQ(record.message, "RuntimeError: нет COM23");
    EXPECT_TRUE(record.blocking);
    EXPECT_EQ(record.generation, std::optional<std::int64_t>(3));
    EXPECT_FALSE(fakes.config->saves.back()["ports"][1]["last_running"].get<bool>());
}

TEST_F(StartTest, AStopDuringPreparationOrBeforeThePumpDropsTheStart) {
    // The stop lands while the device status is read: the worker starts nothing.
    devices->at("127.0.0.2")->on_call = [&](const std::string& call) {
        if (call == "status") {
            app->steps().orchestration().stop_port(ID_A, false, false);
        }
    };
    app->steps().orchestration().start_port(ID_A);
    fakes.launcher->run_next();
    EXPECT_FALSE(session(ID_A)->running());
    devices->at("127.0.0.2")->on_call = nullptr;
    fakes.launcher->run_all();
    drain();

    // A result still queued while its worker already ended: the stop has nothing left to cancel,
    // and it is its new generation that makes the pump drop the result.
    app->steps().orchestration().start_port(ID_A);
    fakes.launcher->run_all();
    auto messages = drain();
    ASSERT_EQ(of<StartResult>(messages).size(), 1u);
    app->steps().orchestration().stop_port(ID_A, false, false);
    fakes.launcher->run_all();
    const std::size_t saves = fakes.config->saves.size();
    app->steps().apply_message(of<StartResult>(messages)[0]);
    EXPECT_EQ(fakes.config->saves.size(), saves);
    EXPECT_FALSE(
        app->device_table().maps().health_busy.contains(ID_A));  // no forced check was asked for
}

TEST_F(StartTest, ALaunchFailureFailsOnlyThatRequest) {
    fakes.launcher->fail_launch = true;
    app->steps().orchestration().start_port(ID_A);
    EXPECT_FALSE(start_busy(ID_A));
    EXPECT_FALSE(app->device_table().maps().start_requests.contains(ID_A));
    EXPECT_EQ(texts().back(),
              "Не удалось запустить фоновую задачу запуска моста [Пресс]: OSError: [Errno 11] "
              "Resource temporarily unavailable");
    app->steps().orchestration().check_port_async(ID_A, false);
    EXPECT_FALSE(app->device_table().maps().health_busy.contains(ID_A));
    EXPECT_FALSE(app->device_table().maps().health_requests.contains(ID_A));
    fakes.launcher->fail_launch = false;
    app->steps().orchestration().start_port(ID_A);
    EXPECT_EQ(fakes.launcher->waiting(), 1u);
}

class StopTest : public OrchestrationTest {
  public:
    void SetUp() override { build(); }
};

TEST_F(StopTest, TwoStopsBeforeEitherWorkerRunsStopOnce) {
    app->steps().orchestration().start_port(ID_A);
    fakes.launcher->run_all();
    drain();
    app->steps().orchestration().stop_port(ID_A, false, false);
    app->steps().orchestration().stop_port(ID_A, false, false);
    EXPECT_THAT(texts(), ::testing::Contains("[Пресс] Остановка моста.").Times(2));
    fakes.launcher->run_all();
    const auto messages = drain();
    EXPECT_EQ(session(ID_A)->stops(), 1);
    const auto results = of<StopResult>(messages);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].generation, 2);
    EXPECT_EQ(of<StatusMessage>(messages).size(), 2u);
    change_row_with_id(app->steps().state()->devices, ID_A,
                       [&](PortConfig& r) { r.last_running = true; });
    app->steps().apply_message(results[0]);
    EXPECT_FALSE(row(ID_A)->last_running);
    EXPECT_FALSE(fakes.config->saves.back()["ports"][0]["last_running"].get<bool>());
}

TEST_F(StopTest, AStaleStopResultWritesNothingAndAnUnknownRowDoesNothing) {
    app->steps().orchestration().stop_port("nope", false, false);
    EXPECT_EQ(fakes.launcher->waiting(), 0u);
    app->steps().orchestration().stop_port(ID_A, false,
                                           false);  // idle session: it still stops and advances
    fakes.launcher->run_all();
    auto results = of<StopResult>(drain());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].generation, 1);
    change_row_with_id(app->steps().state()->devices, ID_A,
                       [&](PortConfig& r) { r.host = "127.0.0.8"; });
    const std::size_t saves = fakes.config->saves.size();
    app->steps().apply_message(results[0]);
    EXPECT_EQ(fakes.config->saves.size(), saves);
}

class CheckTest : public OrchestrationTest {
  public:
    void SetUp() override { build(); }
    HealthRecord checked(const std::string& id) {
        app->steps().orchestration().check_port_async(id, true);
        fakes.launcher->run_all();
        for (const QueueMessage& m : drain()) {
            app->steps().apply_message(m);
        }
        return app->device_table().maps().health.at(id);
    }
};

TEST_F(CheckTest, OutcomesOfOneCheck) {
    auto device = devices->at("127.0.0.3");
    HealthRecord r = checked(ID_B);
    EXPECT_EQ(r.online, true);
    EXPECT_EQ(r.message, "WT32 на связи, IP 127.0.0.3; параметры RS485 подтверждены");
    EXPECT_EQ(devices->timeouts.back(), 2.0);

    device->status = Json{{"ip", ""}, {"eth_ip", ""}};
    EXPECT_EQ(checked(ID_B).message, "WT32 на связи, IP 127.0.0.3; параметры RS485 подтверждены");

    device->bridge["client_connected"] = true;
    device->bridge["client_ip"] = "127.0.0.50";
    r = checked(ID_B);
    EXPECT_EQ(r.message, "RuntimeError: Устройство занято: уже подключен клиент 127.0.0.50.");
    EXPECT_TRUE(r.blocking);
    EXPECT_EQ(r.state, BUSY_STATE_TEXT);

    device->bridge = matching_bridge();
    device->bridge["listening"] = false;
    r = checked(ID_B);
    EXPECT_EQ(r.message,
              "RuntimeError: Параметры WT32 не совпадают: TCP-сервер WT32 не слушает порт");
    EXPECT_TRUE(r.blocking);

    device->login_failure =
        std::make_exception_ptr(RuntimeError("WT32 login failed: HTTP 403: Wrong password"));
    r = checked(ID_B);
    EXPECT_EQ(r.message, "RuntimeError: WT32 login failed: HTTP 403: Wrong password");
    EXPECT_FALSE(r.blocking);
    EXPECT_EQ(r.online, false);
    EXPECT_EQ(device->calls.back(), "login");
}

TEST_F(CheckTest, ARebootStopsTheSessionItWasAskedAbout) {
    app->steps().orchestration().start_port(ID_A);
    fakes.launcher->run_all();
    for (const QueueMessage& m : drain()) {
        app->steps().apply_message(m);  // the success forces a check
    }
    fakes.launcher->run_all();
    for (const QueueMessage& m : drain()) {
        app->steps().apply_message(m);
    }
    EXPECT_EQ(app->device_table().maps().health.at(ID_A).online, true);
    devices->at("127.0.0.2")->status["boot_id"] = "boot-2";
    const HealthRecord r = checked(ID_A);
    EXPECT_EQ(r.message, "RuntimeError: WT32 перезапущен; ожидается новое COM-соединение");
    EXPECT_TRUE(r.blocking);
    EXPECT_EQ(r.generation, std::optional<std::int64_t>(2));
    EXPECT_FALSE(session(ID_A)->running());
}

TEST_F(CheckTest, ALateCheckNeverStopsANewerSession) {
    app->steps().orchestration().start_port(ID_A);
    fakes.launcher->run_all();
    drain();
    app->steps().orchestration().check_port_async(ID_A, false);  // judged for generation 1
    // Meanwhile the session is stopped and started again (generation 3).
    session(ID_A)->stop(std::nullopt);
    session(ID_A)->start(*row(ID_A), Json{{"boot_id", "boot-1"}}, nullptr);
    devices->at("127.0.0.2")->status["boot_id"] = "boot-2";
    fakes.launcher->run_all();
    const auto messages = drain();
    EXPECT_TRUE(session(ID_A)->running());
    EXPECT_EQ(session(ID_A)->boot_checks, 0);
    for (const QueueMessage& m : messages) {
        app->steps().apply_message(m);
    }
    EXPECT_FALSE(app->device_table().maps().health.contains(ID_A));  // stale: nothing stored
    EXPECT_FALSE(app->device_table().maps().health_busy.contains(ID_A));
}

TEST_F(CheckTest, OnlyTheNewestOfRacingChecksReleasesTheBusyMark) {
    app->steps().orchestration().check_port_async(ID_A, false);
    app->steps().orchestration().check_port_async(ID_A, false);  // refused: busy
    EXPECT_EQ(fakes.launcher->waiting(), 1u);
    app->steps().orchestration().check_port_async(ID_A, true);  // forced: a new token
    EXPECT_EQ(fakes.launcher->waiting(), 2u);
    fakes.launcher->run_next();  // the older check ends early at its first token test
    auto older = of<HealthResult>(drain());
    ASSERT_EQ(older.size(), 1u);
    EXPECT_EQ(older[0].health.message, "");
    EXPECT_EQ(devices->at("127.0.0.2")->calls,
              (std::vector<std::string>{"login", "status"}));  // ended before the bridge read
    app->steps().apply_message(older[0]);
    EXPECT_TRUE(app->device_table().maps().health_busy.contains(ID_A));
    EXPECT_FALSE(app->device_table().maps().health.contains(ID_A));
    fakes.launcher->run_next();
    auto newer = of<HealthResult>(drain());
    ASSERT_EQ(newer.size(), 1u);
    app->steps().apply_message(newer[0]);
    EXPECT_FALSE(app->device_table().maps().health_busy.contains(ID_A));
    EXPECT_EQ(app->device_table().maps().health.at(ID_A).online, true);
}

// A row is checked again once 3.0 s or more have passed since its last record, not before.
TEST_F(CheckTest, ARowIsDueForItsCheckAtThreeSecondsAndNotJustBefore) {
    HealthRecord just_below;
    just_below.last_check = std::nextafter(7.0, 8.0);
    HealthRecord exactly;
    exactly.last_check = 7.0;
    app->steps().state()->devices.set_health(ID_A, just_below);
    app->steps().state()->devices.set_health(ID_B, exactly);
    fakes.clock->set(7.0 + Orchestration::HEALTH_RECHECK_SEC);
    app->steps().orchestration()._health_tick();
    EXPECT_THAT(launched_rows(*fakes.launcher, *app, CHECK_WORKER), ElementsAre(ID_B));
}

class PassTest : public OrchestrationTest {};

// A row is tried again once 5.0 s or more have passed since its last try, not before.
TEST_F(PassTest, ARowIsTriedAgainAtFiveSecondsAndNotJustBefore) {
    build();
    fakes.com->live_ports = {"COM22", "COM23"};  // the first row's pair is missing
    const std::string skipped =
        "[Пресс] Автозапуск пропущен: виртуальная COM-пара для COM20 не найдена.";
    fakes.clock->set(10.0);
    app->steps().orchestration()._auto_start_ports(false);
    ASSERT_THAT(texts(), ::testing::Contains(skipped).Times(1));
    fakes.clock->set(std::nextafter(10.0 + Orchestration::START_ATTEMPT_INTERVAL_SEC, 0.0));
    app->steps().orchestration()._auto_start_ports(false);
    EXPECT_THAT(texts(), ::testing::Contains(skipped).Times(1));
    fakes.clock->set(10.0 + Orchestration::START_ATTEMPT_INTERVAL_SEC);
    app->steps().orchestration()._auto_start_ports(false);
    EXPECT_THAT(texts(), ::testing::Contains(skipped).Times(2));
}

TEST_F(PassTest, RowsWithoutTheirPairAreTriedEveryOtherPass) {
    build();
    fakes.com->live_ports = {"COM22", "COM23"};  // the first row's pair is missing
    const std::string skipped =
        "[Пресс] Автозапуск пропущен: виртуальная COM-пара для COM20 не найдена.";
    advance_ms(900);
    EXPECT_THAT(texts(), ::testing::Contains(skipped).Times(1));
    EXPECT_TRUE(start_busy(ID_B));
    advance_ms(3000);  // 3.9 s: less than 5 s since the attempt
    EXPECT_THAT(texts(), ::testing::Contains(skipped).Times(1));
    advance_ms(3000);  // 6.9 s
    EXPECT_THAT(texts(), ::testing::Contains(skipped).Times(2));
}

TEST_F(PassTest, DisabledRunningRowsStopFailedRowsRestartDuplicatesStayOff) {
    build(rows({stored_row(ID_A, "Пресс", "127.0.0.2"),
                stored_row(ID_B, "Печь", "127.0.0.3", "COM22", "COM23")}));
    advance_ms(900);
    fakes.launcher->run_all();
    ASSERT_TRUE(session(ID_A)->running());
    ASSERT_TRUE(session(ID_B)->running());
    const std::size_t saves = fakes.config->saves.size();

    change_row_with_id(app->steps().state()->devices, ID_A,
                       [&](PortConfig& r) { r.enabled = false; });  // stopped by the next pass
    session(ID_B)->fail_pump();  // restarted once the interval allows
    fakes.clock->advance(10);
    app->steps().orchestration()._auto_start_ports(false);
    fakes.launcher->run_all();
    EXPECT_FALSE(session(ID_A)->running());
    EXPECT_TRUE(session(ID_B)->running());
    EXPECT_FALSE(session(ID_B)->stop_event_set());

    // A shared address: both rows off at every pass, no save, no line.
    change_row_with_id(app->steps().state()->devices, ID_A,
                       [&](PortConfig& r) { r.enabled = true; });
    change_row_with_id(app->steps().state()->devices, ID_B,
                       [&](PortConfig& r) { r.host = "127.0.0.2"; });
    const std::size_t lines = texts().size();
    for (int pass = 0; pass < 2; ++pass) {
        fakes.clock->advance(3);
        change_row_with_id(app->steps().state()->devices, ID_A,
                           [&](PortConfig& r) { r.enabled = true; });
        app->steps().orchestration()._auto_start_ports(false);
        EXPECT_FALSE(row(ID_A)->enabled);
        EXPECT_FALSE(row(ID_B)->enabled);
        EXPECT_EQ(app->device_table().maps().health.at(ID_A).last_check, fakes.clock->now());
    }
    EXPECT_EQ(texts().size(), lines);
    EXPECT_EQ(fakes.config->saves.size(), saves);
}

// A failure inside the automatic start pass or the health tick is logged, and the chain is armed
// again all the same: its next run does its work.
TEST_F(PassTest, AFailureInsideAChainIsLoggedAndTheChainGoesOn) {
    struct Case {
        const char* chain;
        long long due_ms;
        const char* next_worker;  // what the chain's next run launches
    };
    const Case cases[] = {{"automatic start", 900, "запуска моста [Пресс]"},
                          {"health tick", 1500, "проверки WT32 [Пресс]"}};
    const auto failures = [this] {
        const auto all = texts();
        return std::count(all.begin(), all.end(), "RuntimeError: clock unreadable");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain);
        build();
        fakes.scheduler->advance(c.due_ms - 1);
        fakes.clock->advance(static_cast<double>(c.due_ms - 1) / 1000.0);
        fakes.launcher->names.clear();
        const auto before = failures();
        clock->fail_next = 1;
        fakes.scheduler->advance(1);
        EXPECT_EQ(clock->fail_next, 0);
        EXPECT_EQ(failures(), before + 1);
        EXPECT_TRUE(fakes.launcher->names.empty());
        advance_ms(6000);
        EXPECT_THAT(fakes.launcher->names, ::testing::Contains(c.next_worker));
    }
}

TEST_F(PassTest, TheHealthTimerChecksDueRowsAndSurvivesALaunchFailure) {
    build();
    fakes.launcher->fail_launch = true;
    advance_ms(1500);
    fakes.launcher->fail_launch = false;
    EXPECT_EQ(fakes.launcher->waiting(), 0u);
    advance_ms(3000);  // the chain re-armed; both rows are due again
    EXPECT_EQ(fakes.launcher->waiting(), 2u);
}

}  // namespace
}  // namespace portolan::testing
