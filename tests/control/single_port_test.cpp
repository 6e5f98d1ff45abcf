// The single-port window's controller on fakes: construction, form rules, the start, stop, test
// and exit flows with their exact log lines, the pump and status chains, pair creation, the close
// question and the tray. Each fault the window used to have has a case here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/constants.h"
#include "single_port_fakes.h"
#include "tests/support/temp_dir.h"

namespace portolan::testing {
namespace {

using single::App;
using ::testing::ElementsAre;

// A session whose failing start is overtaken: by the time the failure reaches its caller, a newer
// start has opened the session again.
class NewerStartSession : public FakeSession {
  public:
    using FakeSession::FakeSession;
    // Runs the inherited start, and if that throws, opens the session a second time before passing
    // the failure on. The caller therefore handles an error about an attempt that is no longer the
    // session's latest.
    bool start(const PortConfig& cfg, const Json& status, const Event* cancel) override {
        try {
            return FakeSession::start(cfg, status, cancel);
        } catch (...) {
            // The second call passes no cancel event, so a cancellation aimed at the failed
            // attempt has no hold on this one.
            FakeSession::start(cfg, status, nullptr);
            // A bare rethrow keeps the first exception with its type and text, so the controller
            // logs the failure of its own attempt.
            throw;
        }
    }
};

// Handed in through Rig::sessions in place of the shared fakes' factory. It must be set before
// build(), because the controller asks for its session during construction.
class NewerStartSessions : public SessionFactory {
  public:
    BridgeSessionPtr create(LogCallback log_cb, StatusCallback status_cb) override {
        return std::make_shared<NewerStartSession>(std::move(log_cb), std::move(status_cb));
    }
};

// One controller on fakes; several may exist in one test.
struct Rig {
    // Creates the controller from the fakes with doc laid over the default configuration. Whatever
    // construction reads, such as found_setupc, live_ports or the session factory, has to be set
    // before this call. Form variables are the reverse: construction fills them, so a test edits
    // them afterwards.
    void build(Json doc = Json::object()) {
        single::Services s = single_port_services(fakes, view, devices, com, fakes.launcher, doc);
        if (sessions) {
            s.sessions = sessions;
        }
        s.config_path = dir.path() / "config.json";
        s.log_file = EventLogFile(log_path);
        s.data_dir = dir.path();
        // A fixed clock text makes the log file's content predictable down to the byte.
        s.local_time_text = [] { return std::string("2026-12-17 02:00:00"); };
        app = App::create(std::move(s));
    }
    // The controller exposes its session through the base interface; the cast gives tests the
    // fake's controls and counters. It also works for NewerStartSession, which derives from
    // FakeSession, and would give null for an unrelated session type.
    std::shared_ptr<FakeSession> session() {
        return std::dynamic_pointer_cast<FakeSession>(app->bridge());
    }
    // The log entries written since construction.
    std::vector<std::string> lines() const {
        // Skips the first start_lines entries. Without a mark() that count is 0, so the two usual
        // construction lines are returned too. One panel append is one entry, however many line
        // breaks it holds.
        auto all = view->texts();
        return {all.begin() + static_cast<long>(start_lines), all.end()};
    }
    // Later calls of lines() begin after what the panel holds now. Entries still waiting in the
    // queue are not counted here, so they show up after the next pump().
    void mark() { start_lines = view->texts().size(); }
    // Drains the message queue by a direct call, with no simulated time passing. What workers log
    // or post becomes visible in the view through this step, so tests run the launcher first and
    // pump second.
    void pump() { app->_poll_queue(); }

    // Declared first on purpose: members are initialised in declaration order, and both fakes and
    // log_path read dir.path(). Destruction runs in reverse, so the folder outlives everything
    // that uses it.
    TempDir dir;
    Fakes fakes{dir.path()};
    // The data folder is not created here. Construction makes it when it first writes the log, and
    // one test blocks that by putting a plain file in its place.
    std::filesystem::path log_path = dir.path() / "data" / "portolan.log";
    std::shared_ptr<FakeSingleView> view = std::make_shared<FakeSingleView>();
    std::shared_ptr<ScriptedDeviceFactory> devices = std::make_shared<ScriptedDeviceFactory>();
    std::shared_ptr<RecordingComEnvironment> com = std::make_shared<RecordingComEnvironment>();
    std::shared_ptr<SessionFactory> sessions;  // the fakes' sessions when none
    // Empty until build() runs, so session(), pump() and direct calls on the controller need
    // build() first. As it is declared after the fakes, the rig drops its reference to the
    // controller before they go.
    std::shared_ptr<App> app;
    std::size_t start_lines = 0;
};

// Inheriting the rig lets a test body use its fields directly. A test that needs a second,
// independent controller declares another Rig as a local.
class SinglePortTest : public ::testing::Test, public Rig {};

// Covers what construction does by itself: fill the form, look for the pair tool, list the ports,
// write two log lines and arm the timers.
TEST_F(SinglePortTest, SinglePortConstructionLoadsTheFormSearchesTheToolAndArmsThreeTimers) {
    com->found_setupc = "/opt/com0com/setupc.exe";
    com->live_ports = {"COM3", "COM20"};
    build({{"host", " 127.0.0.31 "},
           {"tcp_port", "abc"},
           {"auto_start_bridge", 1},
           {"ports", Json::array()}});
    EXPECT_TRUE(view->built);
    // The surrounding blanks stay in the form; trimming belongs to collect_config().
    EXPECT_EQ(view->vars["host"], " 127.0.0.31 ");
    EXPECT_EQ(view->vars["tcp_port"], "abc");  // shown as stored; collection will refuse it
    EXPECT_EQ(view->vars["auto_start_bridge"], "1");
    EXPECT_EQ(view->vars["setupc_path"], "/opt/com0com/setupc.exe");
    EXPECT_EQ(app->cfg()["setupc_path"], "/opt/com0com/setupc.exe");
    // The path found by the search enters the form and the configuration in memory, but
    // construction alone does not write the configuration file.
    EXPECT_TRUE(fakes.config->saves.empty());
    EXPECT_EQ(view->choices, (std::vector<std::string>{"COM3", "COM20"}));
    EXPECT_THAT(view->texts(), ElementsAre("COM-порты: COM3, COM20", "Portolan started"));
    // The three delays are the message pump at 150, the one-shot automatic start at 700 and the
    // status tick at 800. Other tests advance the clock by exactly these amounts to fire them.
    EXPECT_EQ(fakes.scheduler->pending_delays(), (std::vector<long long>{150, 700, 800}));
    ASSERT_TRUE(std::filesystem::exists(log_path));
    // Compared as raw bytes because the file ends its lines with CR LF and stores UTF-8, which a
    // text-mode read could hide.
    EXPECT_EQ(read_bytes(log_path),
              "[2026-12-17 02:00:00] COM-порты: COM3, COM20\r\n"
              "[2026-12-17 02:00:00] Portolan started\r\n");

    // A stored path is used as it is, without a search.
    Rig other;
    other.com->found_setupc = "/found";
    other.build({{"setupc_path", "/gone/setupc.exe"}});
    EXPECT_EQ(other.view->vars["setupc_path"], "/gone/setupc.exe");
    EXPECT_EQ(other.com->searches, 0);
}

TEST_F(SinglePortTest, SinglePortFlagThatDoesNotReadFallsBackToItsDefaultWithOneLine) {
    build({{"auto_start_bridge", "sometimes"},
           {"disable_wt32_on_stop", "Yes"},
           {"auto_configure_wt32", Json::array()}});
    EXPECT_EQ(view->vars["auto_start_bridge"], "0");
    EXPECT_EQ(view->vars["disable_wt32_on_stop"], "1");
    EXPECT_EQ(view->vars["auto_configure_wt32"], "0");
    const auto t = view->texts();
    // Two of the three values do not read, the word "sometimes" and the empty array, so two lines
    // are expected. "Yes" reads as true regardless of case and adds none.
    EXPECT_EQ(std::count_if(t.begin(), t.end(),
                            [](const std::string& s) { return s.starts_with("Настройка "); }),
              2);
    // Index 0 shows that the form is loaded, with its complaints, before the port list is logged.
    EXPECT_EQ(t[0],
              "Настройка auto_start_bridge не читается как да/нет (sometimes); "
              "используется значение по умолчанию.");
    // The automatic start reads the flag by the same rule: no start.
    fakes.scheduler->advance(700);
    EXPECT_EQ(fakes.launcher->waiting(), 0u);

    struct Case {
        Json value;
        std::optional<bool> flag;
    };
    // Words count regardless of case and outer blanks, and may be cut short while they stay
    // unambiguous: "of" can be nothing but off, yet "o" could be on or off and gives no value.
    // Numbers are true unless zero, so 0.5 is true. Null, objects and the empty string give no
    // value, which is different from false.
    const Case cases[] = {{true, true},
                          {false, false},
                          {0, false},
                          {2, true},
                          {0.5, true},
                          {"1", true},
                          {"0", false},
                          {" TRUE ", true},
                          {"t", true},
                          {"no", false},
                          {"of", false},
                          {"on", true},
                          {"o", std::nullopt},
                          {"", std::nullopt},
                          {"false!", std::nullopt},
                          {nullptr, std::nullopt},
                          {Json::object(), std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(single::read_flag(c.value), c.flag) << c.value.dump();
    }
}

// The form reads numbers as the port dialog does: base ten whatever zeros lead, never octal or
// hexadecimal as the toolkit's own integer reading would.
TEST_F(SinglePortTest, NumbersReadInBaseTenAsThePortDialogReadsThem) {
    build();
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;  // none: refused
    };
    // "010" must give 10, not the octal 8, and "1e3" shows that exponent notation is accepted. The
    // last value has 20 digits, more than a signed 64-bit integer can hold, and must be refused
    // instead of wrapping round.
    const Case cases[] = {
        {"010", 10},  {"09", 9},   {" 4002 ", 4002}, {"-7", -7},    {"1e3", 1000},
        {"0x10", {}}, {"0o7", {}}, {"", {}},         {"12abc", {}}, {"99999999999999999999", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        view->vars["tcp_port"] = c.text;
        if (c.value) {
            EXPECT_EQ(app->collect_config()["tcp_port"], *c.value);
        } else {
            EXPECT_THROW(app->collect_config(), ValueError);
        }
    }
}

// Follows one form through collection and then through start, device test and save, to show that a
// refusal leaves the launcher, the stored file and the configuration in memory untouched.
TEST_F(SinglePortTest, SinglePortCollectTrimsCasesAndRefusesWhatDoesNotRead) {
    build({{"last_running", true}, {"ports", Json::array({1})}});
    view->vars["host"] = " 127.0.0.31 ";
    view->vars["web_password"] = " pw ";
    view->vars["user_com"] = " com7 ";
    view->vars["parity"] = " e";
    view->vars["baud"] = "9600.7";
    Json rec = app->collect_config();
    EXPECT_EQ(rec["host"], "127.0.0.31");
    // The password is the one text here that keeps its blanks, since they may belong to it.
    EXPECT_EQ(rec["web_password"], " pw ");
    EXPECT_EQ(rec["user_com"], "COM7");
    EXPECT_EQ(rec["parity"], "E");
    // A fractional number is cut, not rounded: 9600.7 becomes 9600.
    EXPECT_EQ(rec["baud"], 9600);
    // last_running has no form variable in this test's edits; its value is carried over from the
    // configuration held, so collecting must not lose it.
    EXPECT_EQ(rec["last_running"], true);
    std::vector<std::string> keys;
    for (auto it = rec.begin(); it != rec.end(); ++it) {
        keys.push_back(it.key());
    }
    // The count and the two end keys pin the record's shape: collection neither adds nor drops
    // keys, and the order stays stable for the saved file.
    EXPECT_EQ(keys.size(), 16u);
    EXPECT_EQ(keys.front(), "host");
    EXPECT_EQ(keys.back(), "ports");

    // Parity other than N, E or O is refused with the port dialog's message, on every command.
    view->vars["parity"] = "X";
    app->start_bridge();
    // An ASSERT is used because the next lines index the box; going on with an empty list would
    // read past its end.
    ASSERT_EQ(view->boxes.size(), 1u);
    EXPECT_EQ(view->boxes[0].kind, "error");
    EXPECT_EQ(view->boxes[0].title, "Portolan");
    EXPECT_EQ(view->boxes[0].text,
              "Некорректные настройки:\nValueError: Parity должен быть N, E или O.");
    EXPECT_EQ(fakes.launcher->waiting(), 0u);
    EXPECT_TRUE(fakes.config->saves.empty());

    // Parity is made valid again so that the empty port is the sole cause of the next refusal.
    view->vars["parity"] = "N";
    view->vars["tcp_port"] = "";
    app->test_wt32();
    ASSERT_EQ(view->boxes.size(), 2u);
    EXPECT_TRUE(view->boxes[1].text.starts_with("Некорректные настройки:\n"))
        << view->boxes[1].text;
    EXPECT_EQ(fakes.launcher->waiting(), 0u);

    // A save of a form that does not read changes nothing.
    const Json before = app->cfg();
    app->save_from_ui();
    // Boxes pile up over the commands: 0 came from the start, 1 from the device test, 2 from this
    // save. Saving uses its own heading, unlike the other two.
    EXPECT_TRUE(view->boxes[2].text.starts_with("Не удалось сохранить настройки:\n"));
    EXPECT_EQ(app->cfg(), before);
    view->vars["tcp_port"] = "4002";
    mark();
    app->save_from_ui();
    EXPECT_THAT(lines(),
                ElementsAre("Настройки сохранены: " + (dir.path() / "config.json").string()));
    // One save in the whole test so far, which also proves that the three refused commands wrote
    // nothing.
    ASSERT_EQ(fakes.config->saves.size(), 1u);
    EXPECT_EQ(fakes.config->saves[0]["tcp_port"], 4002);
    EXPECT_EQ(fakes.config->saves[0]["last_running"], true);
}

// Line values out of the port dialog's ranges never reach the device or the COM port: every
// command refuses them with the dialog's text and nothing is started or saved.
TEST_F(SinglePortTest, HostileLineSettingsAreRefusedBeforeAnythingStarts) {
    build();
    const struct {
        const char* key;
        const char* text;
        const char* message;
    } cases[] = {
        {"baud", "0", "Baud должен быть в диапазоне 1...4294967295."},
        {"baud", "4294967296", "Baud должен быть в диапазоне 1...4294967295."},
        {"data_bits", "4", "Data bits должен быть в диапазоне 5...8."},
        {"data_bits", "9", "Data bits должен быть в диапазоне 5...8."},
        {"stop_bits", "0", "Stop bits должен быть 1 или 2."},
        {"stop_bits", "3", "Stop bits должен быть 1 или 2."},
        {"idle_timeout_sec", "-1", "Idle timeout не может быть меньше 0."},
    };
    // One field at a time is spoiled and then put back, so the message seen belongs to that row.
    // The rows sit just outside the limits: 4294967295 is the largest unsigned 32-bit value, so
    // 4294967296 is the first baud refused at the top.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        const std::string kept = view->vars[c.key];
        view->vars[c.key] = c.text;
        const std::size_t boxes = view->boxes.size();
        app->start_bridge();
        ASSERT_EQ(view->boxes.size(), boxes + 1);
        EXPECT_EQ(view->boxes.back().text,
                  std::string("Некорректные настройки:\nValueError: ") + c.message);
        app->save_from_ui();
        // Only the ending is compared, because a save puts a different heading before the same
        // message.
        EXPECT_TRUE(view->boxes.back().text.ends_with(c.message)) << view->boxes.back().text;
        view->vars[c.key] = kept;
    }
    EXPECT_EQ(fakes.launcher->waiting(), 0u);
    EXPECT_TRUE(fakes.config->saves.empty());
}

// Follows a plain start: the call itself flips the buttons and saves, while opening the session is
// left to a worker that stays queued until the test runs it.
TEST_F(SinglePortTest, SinglePortStartWithoutDeviceConfiguration) {
    build();
    mark();
    app->start_bridge();
    EXPECT_FALSE(view->start_enabled);
    EXPECT_TRUE(view->stop_enabled);
    EXPECT_EQ(fakes.config->saves.size(), 1u);
    // While the worker has not ended, the status tick keeps "Старт" disabled.
    fakes.scheduler->advance(800);
    EXPECT_FALSE(view->start_enabled);
    app->start_bridge();  // pressed again through any path: ignored
    // Still one worker: the second press queued nothing while the first had not ended.
    EXPECT_EQ(fakes.launcher->waiting(), 1u);
    fakes.launcher->run_all();
    EXPECT_TRUE(session()->running());
    pump();
    EXPECT_THAT(lines(), ElementsAre("Запуск..."));
    EXPECT_TRUE(devices->script->calls.empty());
    EXPECT_FALSE(view->start_enabled);
    EXPECT_TRUE(view->stop_enabled);
    // The counters are zero and the uptime is 0 because no simulated traffic took place; the pump
    // is what brings the status line up to date.
    EXPECT_EQ(view->status, "Работает 0 сек | COM rx/tx 0/0 | TCP rx/tx 0/0");
}

TEST_F(SinglePortTest, SinglePortStartWithDeviceConfigurationLogsEachStep) {
    build({{"auto_configure_wt32", true}, {"host", "127.0.0.31"}, {"web_password", "pw"}});
    // The scripted answer is what the wait returns, and the log prints it back as JSON with blanks
    // after commas and colons and with Cyrillic left unescaped.
    devices->script->bridge = Json{{"enabled", true}, {"listening", true}, {"note", "готов"}};
    mark();
    app->start_bridge();
    fakes.launcher->run_all();
    pump();
    EXPECT_THAT(lines(), ElementsAre("Запуск...", "Включаю RS485 COM на WT32...",
                                     "WT32 RS485 COM готов: {\"enabled\": true, \"listening\": "
                                     "true, \"note\": \"готов\"}"));
    // Order matters here: log in, switch the bridge on with the form's parity, then wait for it to
    // listen. The session opens after these steps.
    EXPECT_THAT(devices->script->calls, ElementsAre("login", "set_bridge on N", "wait"));
    EXPECT_EQ(devices->script->clients[0],
              std::make_pair(std::string("127.0.0.31"), std::string("pw")));
    EXPECT_TRUE(session()->running());
}

TEST_F(SinglePortTest, SinglePortStartThatTimesOutEndsWithTheErrorAndResetsTheButtons) {
    build({{"auto_configure_wt32", true}});
    // The failure comes from the wait, so login and switching on have already succeeded and two
    // ordinary lines precede the error.
    devices->script->wait_failure =
        std::make_exception_ptr(TimeoutError("WT32 RS485 COM не поднялся: {}"));
    mark();
    app->start_bridge();
    fakes.launcher->run_all();
    pump();
    const auto l = lines();
    // The four entries are the start line, the device step, the short error and the multi-line
    // report, which is a single entry. The list is printed on a mismatch, as the indexes below
    // depend on its length.
    ASSERT_EQ(l.size(), 4u) << ::testing::PrintToString(l);
    EXPECT_EQ(l[2], "Старт не удался: TimeoutError: WT32 RS485 COM не поднялся: {}");
    EXPECT_EQ(l[3],
              "Traceback (most recent call last):\n  start worker\n    "
              "WT32Client.wait_bridge_listening\nTimeoutError: WT32 RS485 COM не поднялся: "
              "{}\n");  // the report's own line break leaves an empty line
    EXPECT_FALSE(session()->running());
    EXPECT_EQ(session()->generation(), 0);  // nothing was opened, so nothing was stopped
    EXPECT_TRUE(view->start_enabled);
    EXPECT_FALSE(view->stop_enabled);
}

// Three rigs for three points of failure: before the session is touched, inside the session's
// start, and inside a start that has since been overtaken.
TEST_F(SinglePortTest, SinglePortFailedSecondStartLeavesTheHealthyFirstRunning) {
    build();
    app->start_bridge();
    fakes.launcher->run_all();
    ASSERT_TRUE(session()->running());
    // A second start whose device step fails (the form changed meanwhile).
    view->vars["auto_configure_wt32"] = "1";
    devices->script->login_failure =
        std::make_exception_ptr(ConnectionRefusedError(111, "refused"));
    // Accepted although a session is running: the first worker has ended, and it is a pending
    // worker that makes a press be ignored.
    app->start_bridge();
    fakes.launcher->run_all();
    pump();
    EXPECT_TRUE(session()->running());
    // Login failed before the session's start was called, so this attempt had no generation of its
    // own to stop.
    EXPECT_EQ(session()->stops(), 0);
    EXPECT_FALSE(view->start_enabled);  // the status that follows the worker sees the session

    // A session start that fails closes only its own attempt.
    Rig other;
    other.build();
    // The session already exists after build(), which is why the failure can be planted here,
    // before the start is pressed.
    other.fakes.sessions->made.at(0)->fail_next_start = "OSError: [Errno 2] no COM21";
    other.app->start_bridge();
    other.fakes.launcher->run_all();
    other.pump();
    // Index 3 follows the two construction lines and the start line, as this rig never called
    // mark().
    EXPECT_EQ(other.view->texts()[3], "Старт не удался: RuntimeError: OSError: [Errno 2] no COM21");
    // This attempt had reached the session, so clearing up after it counts as one stop.
    EXPECT_EQ(other.session()->stops(), 1);
    EXPECT_TRUE(other.view->start_enabled);

    // A newer session got in before the failure was handled: the failure stops its own
    // generation only, and the newer session goes on.
    Rig racing;
    racing.sessions = std::make_shared<NewerStartSessions>();
    racing.build();
    auto newer = std::dynamic_pointer_cast<FakeSession>(racing.app->bridge());
    newer->fail_next_start = "OSError: [Errno 2] no COM21";
    racing.app->start_bridge();
    racing.fakes.launcher->run_all();
    EXPECT_TRUE(newer->running());
    // The stop names the failed attempt's generation. The session has moved on to a later one, so
    // the request does not apply and is not counted.
    EXPECT_EQ(newer->stops(), 0);
}

TEST_F(SinglePortTest, SinglePortStopDuringTheDeviceStepLeavesNothingRunning) {
    build({{"auto_configure_wt32", true}});
    // The hook runs on the same thread, in the middle of the start worker's wait. stop_bridge()
    // only queues its worker there, so the two can be run one after the other below.
    devices->script->on_wait = [&] { app->stop_bridge(); };
    mark();
    app->start_bridge();
    fakes.launcher->run_next();  // the start worker; Стоп is pressed while it waits
    fakes.launcher->run_all();   // the stop worker
    pump();
    EXPECT_FALSE(session()->running());
    // The stop line stands before the device lines although it was pressed during the wait:
    // commands write to the panel at once, while a worker's lines stay in the queue until the
    // pump. The start then ends as cancelled, not as failed.
    EXPECT_THAT(lines(),
                ElementsAre("Запуск...", "Остановка...", "Включаю RS485 COM на WT32...",
                            ::testing::StartsWith("WT32 RS485 COM готов: "), "Старт отменен."));
    EXPECT_TRUE(view->start_enabled);
    EXPECT_FALSE(view->stop_enabled);

    // Стоп pressed before the start worker ran at all: it opens nothing.
    Rig other;
    other.build();
    other.app->start_bridge();
    other.app->stop_bridge();
    // The start worker is first in the queue, but by then the stop has been requested, so it must
    // notice that before opening the session.
    other.fakes.launcher->run_all();
    EXPECT_FALSE(other.session()->running());
}

// Stopping must not depend on a valid form or a reachable device. Here both are broken at once,
// and the session still has to close.
TEST_F(SinglePortTest, SinglePortStopAlwaysStopsAndReportsAnUnreadableForm) {
    build({{"disable_wt32_on_stop", true}});
    app->start_bridge();
    fakes.launcher->run_all();
    ASSERT_TRUE(session()->running());
    view->vars["baud"] = "fast";
    devices->script->login_failure =
        std::make_exception_ptr(ConnectionRefusedError(111, "Connection refused"));
    mark();
    app->stop_bridge();
    // The box reports the form, but unlike a start the command goes on, using the configuration
    // already held.
    ASSERT_EQ(view->boxes.size(), 1u);
    EXPECT_TRUE(view->boxes[0].text.starts_with("Некорректные настройки:\n"));
    fakes.launcher->run_all();
    pump();
    EXPECT_FALSE(session()->running());
    // The device step ran with the stored flag: unreachable, reported, buttons reset.
    EXPECT_THAT(lines(), ElementsAre("Остановка...", "Выключаю RS485 COM на WT32...",
                                     "Ошибка остановки: ConnectionRefusedError: [Errno 111] "
                                     "Connection refused"));
    EXPECT_TRUE(view->start_enabled);
    EXPECT_FALSE(view->stop_enabled);

    // Stop while nothing runs: the stop still runs, then the buttons reset.
    view->vars["baud"] = "9600";
    // An empty exception pointer switches the scripted failure off again, so the login succeeds
    // from here on.
    devices->script->login_failure = nullptr;
    const auto gen = session()->generation();
    mark();
    app->stop_bridge();
    fakes.launcher->run_all();
    pump();
    // The generation rises even though nothing was running, which shows that the stop really
    // reached the session.
    EXPECT_EQ(session()->generation(), gen + 1);
    EXPECT_THAT(lines(), ElementsAre("Остановка...", "Выключаю RS485 COM на WT32...",
                                     "WT32 RS485 COM выключен"));
}

TEST_F(SinglePortTest, SinglePortDeviceTestLineIsByteExact) {
    build();
    // The input has no blanks and its keys are not in alphabetical order. The expected line
    // therefore proves that the order is kept and that the blanks come from the log's own
    // formatting.
    devices->script->bridge =
        Json::parse(R"({"mode":"transparent_com","enabled":true,"baud":9600,"name":"Цех"})");
    mark();
    app->test_wt32();
    fakes.launcher->run_all();
    pump();
    EXPECT_THAT(lines(), ElementsAre("WT32 OK: {\"mode\": \"transparent_com\", \"enabled\": true, "
                                     "\"baud\": 9600, \"name\": \"Цех\"}"));
    devices->script->login_failure =
        std::make_exception_ptr(RuntimeError("WT32 login failed: HTTP 403: Forbidden"));
    mark();
    app->test_wt32();
    fakes.launcher->run_all();
    pump();
    EXPECT_THAT(
        lines(),
        ElementsAre("WT32 test failed: RuntimeError: WT32 login failed: HTTP 403: Forbidden"));
    // The device test reads the form but does not store it, whether it succeeds or fails.
    EXPECT_TRUE(fakes.config->saves.empty());
}

// Reaches the one-shot timer by advancing exactly 700, in three states: flag set, flag clear, and
// flag set with a session already open.
TEST_F(SinglePortTest, SinglePortAutoStartOnOffAndAlreadyRunning) {
    build({{"auto_start_bridge", true}});
    mark();
    fakes.scheduler->advance(700);
    // The worker is not run here; these lines and the save come from the request to start alone.
    EXPECT_THAT(lines(), ElementsAre("Автозапуск: поднимаю мост Portolan.", "Запуск..."));
    EXPECT_EQ(fakes.config->saves.size(), 1u);

    Rig off;
    off.build();
    off.mark();
    off.fakes.scheduler->advance(700);
    EXPECT_TRUE(off.lines().empty());
    EXPECT_EQ(off.fakes.launcher->waiting(), 0u);

    Rig running;
    running.build({{"auto_start_bridge", true}});
    // Opened directly on the fake, past the controller, so that nothing but the session's own
    // state can tell the timer to keep quiet.
    running.session()->start(PortConfig{}, Json(), nullptr);
    running.mark();
    running.fakes.scheduler->advance(700);
    EXPECT_TRUE(running.lines().empty());
    EXPECT_EQ(running.fakes.launcher->waiting(), 0u);
}

TEST_F(SinglePortTest, SinglePortPairToolRunsOnlyWithTwoComNames) {
    build({{"setupc_path", "/opt/c0c/setupc.exe"}});
    // The tool has to exist, or the warning about a missing setupc.exe would take the place of the
    // ones tested here.
    com->existing.insert("/opt/c0c/setupc.exe");
    struct Case {
        const char* user;
        const char* bridge;
        const char* warning;
    };
    const char* differ = "COM для программы и COM для bridge должны быть разными.";
    const char* form = "COM для программы и COM для bridge указываются в виде COM1 ... COM255.";
    // Names are compared after trimming and upper-casing, so " com5" equals "COM5 ". Two empty
    // names are equal as well and get the first message, which shows that this check runs before
    // the one on form. The comma case would otherwise add an option to the tool's PortName
    // argument, and 0 and 256 lie just outside the allowed numbers.
    const Case cases[] = {{"", "", differ},       {" com5", "COM5 ", differ},
                          {"COM5", "", form},     {"COM5,EmuBR=yes", "COM6", form},
                          {"COM0", "COM6", form}, {"COM256", "COM6", form},
                          {"COM5", "LPT1", form}};
    for (const Case& c : cases) {
        view->vars["user_com"] = c.user;
        view->vars["bridge_com"] = c.bridge;
        view->boxes.clear();
        app->create_pair();
        ASSERT_EQ(view->boxes.size(), 1u) << c.user;
        EXPECT_EQ(view->boxes[0].kind, "warning");
        EXPECT_EQ(view->boxes[0].text, c.warning) << c.user << "|" << c.bridge;
    }
    EXPECT_EQ(fakes.launcher->waiting(), 0u);

    view->vars["user_com"] = "com41";
    view->vars["bridge_com"] = "COM42";
    mark();
    app->create_pair();
    fakes.launcher->run_all();
    pump();
    ASSERT_EQ(com->runs.size(), 1u);
    // The output file is named after the cleaned names: "com41" in the form becomes COM41 here and
    // in the arguments.
    const std::string out = (dir.path() / "setupc_COM41_COM42.log").string();
    EXPECT_THAT(com->runs[0].args,
                ElementsAre("--silent", "--wait", "20", "--output", out, "install",
                            "PortName=COM41,EmuBR=no", "PortName=COM42,EmuBR=no,EmuOverrun=no"));
    // The limit on the run is longer than the 20 passed to the tool as its own wait, so the tool
    // can finish waiting and report before it is cut off.
    EXPECT_EQ(com->runs[0].timeout, 30);
    // The tool's output "  created\r\n" is logged without its blanks and line end, and its empty
    // error output adds no line. The port list is read again afterwards; it is empty because
    // live_ports was not set.
    EXPECT_THAT(lines(),
                ElementsAre("Запуск: /opt/c0c/setupc.exe --silent --wait 20 --output " + out +
                                " install PortName=COM41,EmuBR=no "
                                "PortName=COM42,EmuBR=no,EmuOverrun=no",
                            "setupc exit=0", "created", "COM-порты: не найдены"));

    // No tool at the path: the first warning.
    view->vars["setupc_path"] = "/nowhere/setupc.exe";
    view->boxes.clear();
    app->create_pair();
    EXPECT_EQ(view->boxes.at(0).text,
              "setupc.exe не найден. Сначала установи/распакуй com0com и укажи setupc.exe.");
}

TEST_F(SinglePortTest, SinglePortStatusLineAndExactlyOneStatusChain) {
    BridgeSnapshot snap;
    EXPECT_EQ(single::status_line(snap), "Остановлено");
    snap.running = true;
    snap.uptime = 75;
    snap.com_rx = 10;
    snap.com_tx = 20;
    snap.tcp_rx = 20;
    snap.tcp_tx = 10;
    EXPECT_EQ(single::status_line(snap), "Работает 75 сек | COM rx/tx 10/20 | TCP rx/tx 20/10");

    build();
    // Moves past 700, so the one-shot automatic start is gone and cannot blur the timer count
    // below.
    fakes.scheduler->advance(1000);
    // Floods the controller with status reports while the clock moves 20 times by 100. If a report
    // armed a timer of its own, the pending count would grow with them.
    for (int i = 0; i < 2000; ++i) {
        session()->emit_status();
        if (i % 100 == 0) {
            fakes.scheduler->advance(100);
        }
    }
    fakes.scheduler->advance(8000);
    // The pump and the status tick, nothing else.
    EXPECT_EQ(fakes.scheduler->pending(), 2u);
    const int before = view->status_refreshes;
    fakes.scheduler->advance(8000);
    // The tick comes every 800, so 8000 gives exactly 10 refreshes. A second chain would double
    // that.
    EXPECT_EQ(view->status_refreshes - before, 10);
}

TEST_F(SinglePortTest, SinglePortPumpSurvivesFailingMessagesAndAnUnwritableLog) {
    // The data folder cannot be made: a file stands where it should be.
    write_bytes(dir.path() / "data", "in the way");
    build();
    // The log file cannot be written, yet construction completes and the panel shows its usual two
    // lines.
    EXPECT_THAT(view->texts(), ElementsAre("COM-порты: не найдены", "Portolan started"));
    // The counter makes the next button update throw once; later ones work again.
    view->fail_set_buttons = 1;
    // Three messages in a row: one that fails while being applied, one of a type the controller
    // does not know, and a log line that must still get through.
    app->state()->msg_queue.post(single::SetButtonsMessage{false});
    app->state()->msg_queue.post(UnknownMessage{"mystery"});
    app->state()->thread_log("после ошибки");
    mark();
    fakes.scheduler->advance(150);
    // The failure is logged as its own line, the unknown message leaves no trace, and the message
    // behind them is still handled in the same pump.
    EXPECT_THAT(lines(), ElementsAre("RuntimeError: widget gone", "после ошибки"));
    // Both chains are still armed.
    EXPECT_EQ(fakes.scheduler->pending_delays(), (std::vector<long long>{150, 550, 650}));
    view->fail_set_buttons = 1;
    fakes.scheduler->advance(800);  // a failing status tick re-arms too
    EXPECT_EQ(fakes.scheduler->pending(), 2u);
}

// Goes through cancel, tray and exit, and through both entries of the tray icon, checking after
// each what happened to the window, the icon and the session.
TEST_F(SinglePortTest, SinglePortCloseQuestionThreeAnswers) {
    build({{"disable_wt32_on_stop", false}});
    view->answer = CloseChoice::cancel;
    view->close_handler();
    EXPECT_EQ(view->questions, 1);
    EXPECT_TRUE(view->calls.empty());
    EXPECT_FALSE(view->destroyed);

    view->answer = CloseChoice::tray;
    mark();
    view->close_handler();
    EXPECT_THAT(view->calls, ElementsAre("withdraw"));
    EXPECT_THAT(lines(), ElementsAre("Программа свернута в трей. Мост продолжает работать."));
    EXPECT_THAT(view->tray_tooltips, ElementsAre("Portolan"));

    // Restore through the icon's callback (tray thread), applied by the pump.
    view->trays[0]->restore_cb();
    mark();
    pump();
    EXPECT_TRUE(view->trays[0]->stopped);
    EXPECT_THAT(view->calls, ElementsAre("withdraw", "deiconify", "lift", "focus_force"));
    EXPECT_THAT(lines(), ElementsAre("Окно восстановлено из трея."));
    EXPECT_FALSE(app->has_tray());

    // Hide again: a new icon; its exit entry ends the program through the pump.
    view->close_handler();
    ASSERT_EQ(view->trays.size(), 2u);
    // A session is started while the window is hidden, so that the exit below has something to
    // stop.
    app->start_bridge();
    fakes.launcher->run_all();
    view->trays[1]->exit_cb();
    // Queued after the exit request. It must not appear in the log, because the pump stops
    // handling messages once the program has ended.
    app->state()->thread_log("behind the exit");
    mark();
    pump();
    EXPECT_TRUE(view->trays[1]->stopped);
    EXPECT_TRUE(view->destroyed);
    EXPECT_FALSE(session()->running());
    EXPECT_THAT(lines(), ElementsAre("Закрытие программы: останавливаю мост."));
    fakes.scheduler->advance(10000);  // neither chain re-arms after the exit
    EXPECT_EQ(fakes.scheduler->pending(), 0u);
    EXPECT_THAT(lines(), ElementsAre("Закрытие программы: останавливаю мост."));

    Rig exiting;
    exiting.build();
    exiting.view->answer = CloseChoice::exit;
    exiting.view->close_handler();
    EXPECT_TRUE(exiting.view->destroyed);
    // Leaving through the close question also stores the configuration, even when no bridge was
    // started.
    EXPECT_EQ(exiting.fakes.config->saves.size(), 1u);
}

TEST_F(SinglePortTest, SinglePortHidesOnlyWhenTheIconDocks) {
    build();
    // Set before closing, since the view copies this into the icon's record when the icon is made.
    view->tray_docks = false;
    view->answer = CloseChoice::tray;
    mark();
    view->close_handler();
    EXPECT_TRUE(view->calls.empty());
    // An icon that did not dock is still stopped and dropped. The window was not withdrawn, so the
    // user is not left without any way to reach the program.
    EXPECT_TRUE(view->trays.at(0)->stopped);
    EXPECT_FALSE(app->has_tray());
    EXPECT_THAT(lines(), ElementsAre("Значок в трее недоступен: окно остается открытым."));
}

// Meets an unreadable form and an unreachable device on the way out; neither may keep the program
// from closing or saving.
TEST_F(SinglePortTest, SinglePortExitStopsTheTraySessionAndDeviceThenSaves) {
    build({{"disable_wt32_on_stop", true}});
    app->start_bridge();
    fakes.launcher->run_all();
    view->vars["tcp_port"] = "x";  // the form does not read: the configuration held is saved
    devices->script->login_failure =
        std::make_exception_ptr(ConnectionRefusedError(111, "Connection refused"));
    mark();
    app->exit_program();
    // No launcher run and no pump come between: the exit does its work, the device step included,
    // within the call and logs straight to the panel.
    EXPECT_THAT(lines(), ElementsAre("Закрытие программы: останавливаю мост.",
                                     "Закрытие программы: выключаю RS485 COM на WT32.",
                                     "Ошибка при закрытии: ConnectionRefusedError: [Errno 111] "
                                     "Connection refused"));
    EXPECT_TRUE(view->destroyed);
    // The first save came from the start and the second from the exit.
    ASSERT_EQ(fakes.config->saves.size(), 2u);
    // 4001 is the port held since construction. The unreadable "x" does not replace it.
    EXPECT_EQ(fakes.config->saves[1]["tcp_port"], 4001);
}

}  // namespace
}  // namespace portolan::testing
