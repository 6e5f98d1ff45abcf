// The single-port window in a real Tk: it makes its own COM pair with the built pair tool, starts
// a real bridge to the device simulator and stops it; its close question answers three ways; it
// hides to a tray and comes back.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/config_store.h"
#include "app/constants.h"
#include "comports/setupc.h"
#include "control/common/real_services.h"
#include "core/unique_fd.h"
#include "platform/tray/x_threads.h"
#include "tests/comports/test_support.h"
#include "tests/gui/harness.h"
#include "tests/support/test_host.h"
#include "tests/tray/fake_tray_manager.h"
#include "tools/wt32sim/wt32_sim.h"
#include "ui/single/single_port_window.h"

namespace portolan {
namespace {

namespace fs = std::filesystem;
using testing::EnvVar;
using testing::TempDir;

// Each test calls open() once, works the window by widget name and reads the outcome from the log
// panel, the status text and the button states. Work that finishes after a press or a posted
// message is waited for with wait_until.
class SinglePortGui : public test::TkTest {
  protected:
    // Runs once before the first test's SetUp: Xlib's thread support has to be switched on before
    // other Xlib calls are made.
    static void SetUpTestSuite() { ASSERT_TRUE(platform::init_x_threads()); }

    void TearDown() override {
        // Fixture members outlive TearDown, so the app and then the window are let go here, ahead
        // of the base class's own teardown.
        app_.reset();
        window_.reset();
        test::TkTest::TearDown();
    }

    // Writes the stored config first, to the same path the window's storage is given, then opens
    // the window and waits until it is viewable. `listen_wait_sec` limits how long a start waits
    // for the device's bridge.
    void open(const Json& stored, double listen_wait_sec = 8.0) {
        ConfigStore(dir_.path() / "config.json").save(stored);
        // The program's services, with the files in the test's own folder.
        single::Services s = single::real_services();
        s.config = std::make_shared<FileConfigStorage>(dir_.path() / "config.json");
        s.config_path = dir_.path() / "config.json";
        s.log_file = EventLogFile(dir_.path() / "portolan.log");
        s.data_dir = dir_.path();
        s.listen_wait_sec = listen_wait_sec;
        app_ = open_single_port_window(tk(), std::move(s), ".single", &window_);
        ASSERT_TRUE(wait_until([&] { return viewable(".single"); }));
    }

    bool viewable(const std::string& w) {
        // Existence is checked first: Tk raises an error when asked about a window that is gone.
        return tk().exists(w) && tk().call({"winfo", "viewable", w}) == "1";
    }
    // The log entries in the panel, without their "[time] " prefix.
    std::vector<std::string> entries() {
        std::vector<std::string> out;
        std::istringstream in(tk().call({window_->widget("log_text"), "get", "1.0", "end"}));
        for (std::string line; std::getline(in, line);) {
            // An entry of several lines, such as a traceback, has the prefix on its first line
            // alone, so it counts once and its other lines are dropped. "[time] Запуск..." has "]
            // " at 5 and gives the text from 7 on, "Запуск...".
            if (line.starts_with("[")) {
                const auto cut = line.find("] ");
                out.push_back(line.substr(cut + 2));
            }
        }
        return out;
    }
    std::vector<std::string> since(std::size_t first) {
        const auto e = entries();
        // Clamped so that a log shorter than `first` gives an empty list: with 3 entries and first
        // = 5 the range is end to end.
        return {e.begin() + static_cast<long>(std::min(first, e.size())), e.end()};
    }
    // Matches a whole entry, anywhere in the panel; a text that may occur twice needs the entry
    // count taken beforehand, as with `before` in the tests.
    bool logged(const std::string& text) {
        const auto e = entries();
        return std::find(e.begin(), e.end(), text) != e.end();
    }
    // Tk's invoke runs the button's command before it returns, and does nothing on a disabled
    // button.
    void press(const std::string& name) { tk().call({window_->widget(name), "invoke"}); }
    std::string state_of(const std::string& name) {
        return tk().call({window_->widget(name), "cget", "-state"});
    }
    // Answers the close question with the button `name` once it shows.
    void answer_question(const std::string& name) {
        // Has to be set up before on_close(), which comes back only when the question is answered:
        // the callback is tried while the question is up. False means try again, true ends the
        // tries.
        keep_trying([this, name] {
            const std::string top = test::find_window(tk(), "Toplevel", ".single");
            if (top.empty() || !viewable(top)) {
                return false;
            }
            EXPECT_EQ(tk().call({"wm", "title", top}), "Portolan");
            if (name == "cancel") {
                tk().update();
                test::screenshot(tk(), top, "single_port_close_question");
            }
            if (name == "escape") {
                // Tk hands generated key events to the window with the focus, so the question
                // needs the focus before Escape is sent.
                tk().call({"focus", "-force", top});
                tk().call({"event", "generate", top, "<Escape>"});
            } else {
                tk().call({top + ".frame.buttons." + name, "invoke"});
            }
            return true;
        });
    }

    // Members are built in this order: the folder comes before the two variables whose values are
    // made from its path, and both are set before open() runs.
    TempDir dir_;
    EnvVar com_dir_{"PORTOLAN_COM_DIR", (dir_.path() / "com").string()};
    EnvVar data_home_{"XDG_DATA_HOME", (dir_.path() / "share").string()};
    std::shared_ptr<SinglePortWindow> window_;
    std::shared_ptr<single::App> app_;
};

// The user's side of the pair, raw.
UniqueFd open_user_side(const fs::path& link) {
    // Non-blocking, so a read with nothing waiting returns -1 at once and the caller can poll. A
    // failed open gives an empty descriptor, which the caller checks.
    UniqueFd fd(::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    if (fd) {
        termios t{};
        ::tcgetattr(fd.get(), &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd.get(), TCSANOW, &t);
    }
    return fd;
}

// Each stage needs the one before: the pair gives the ports, the start opens the bridge on COM42,
// the test talks through COM41, and the pair is removed after the last stop.
TEST_F(SinglePortGui, SinglePortRunsARealBridgeToTheSimulatorThroughItsOwnPair) {
    wt32sim::SimOptions o;
    o.host = testing::test_host(31);
    o.password = "secret";
    o.bridge_port = 0;
    o.apply_delay_sec = 0.1;
    // Off at first, so the start has to switch the device's bridge on; 0.1 s to apply is well
    // inside open()'s default wait of 8 s.
    o.bridge_enabled = false;
    wt32sim::WT32Sim sim(o);
    const std::string tool = std::string(PORTOLAN_BUILD_DIR) + "/tools/com0com/setupc.exe";
    Json stored = DEFAULT_CONFIG;
    stored["host"] = testing::test_host(31);
    stored["web_password"] = "secret";
    stored["tcp_port"] = sim.bridge_port();
    stored["user_com"] = "COM41";
    stored["bridge_com"] = "COM42";
    stored["auto_configure_wt32"] = true;
    stored["disable_wt32_on_stop"] = true;
    stored["setupc_path"] = tool;
    open(stored);
    EXPECT_EQ(tk().call({"wm", "title", ".single"}), "Portolan");
    EXPECT_EQ(state_of("start_btn"), "normal");
    EXPECT_EQ(state_of("stop_btn"), "disabled");
    EXPECT_EQ(window_->status_text(), "Остановлено");

    press("advanced_btn");
    EXPECT_EQ(tk().call({window_->widget("advanced_btn"), "cget", "-text"}),
              "Скрыть дополнительные настройки");
    press("pair_btn");
    ASSERT_TRUE(
        wait_until([&] { return logged("COM-порты: COM41, COM42"); }, std::chrono::seconds(20)))
        << ::testing::PrintToString(entries());
    EXPECT_TRUE(logged("setupc exit=0"));
    EXPECT_EQ(tk().call({window_->widget("user_combo"), "cget", "-values"}), "COM41 COM42");

    std::size_t before = entries().size();
    press("start_btn");
    // No wait here: the button's command itself disables it, before the start has finished.
    EXPECT_EQ(state_of("start_btn"), "disabled");
    ASSERT_TRUE(wait_until([&] { return window_->status_text().starts_with("Работает "); },
                           std::chrono::seconds(15)))
        << ::testing::PrintToString(entries());
    // The status can change before the panel has all the lines, so the entries are waited for on
    // their own.
    ASSERT_TRUE(wait_until([&] { return entries().size() >= before + 4; }));
    {
        const auto e = entries();
        const std::vector<std::string> started(e.begin() + static_cast<long>(before), e.end());
        ASSERT_GE(started.size(), 4u);
        EXPECT_EQ(started[0], "Запуск...");
        EXPECT_EQ(started[1], "Включаю RS485 COM на WT32...");
        EXPECT_TRUE(started[2].starts_with("WT32 RS485 COM готов: {")) << started[2];
        EXPECT_EQ(started[3], "Bridge started: COM42 <-> " + testing::test_host(31) + ":" +
                                  std::to_string(sim.bridge_port()));
    }
    EXPECT_EQ(state_of("stop_btn"), "normal");

    // Bytes typed into the user's side come back through the device's echoing line.
    UniqueFd user = open_user_side(dir_.path() / "com" / "COM41");
    ASSERT_TRUE(user);
    ASSERT_EQ(::write(user.get(), "ping", 4), 4);
    std::string echoed;
    ASSERT_TRUE(wait_until([&] {
        char buf[16];
        const ssize_t n = ::read(user.get(), buf, sizeof buf);
        // The echo may arrive in pieces, so they are gathered; -1 for no data yet just leads to
        // another try.
        if (n > 0) {
            echoed.append(buf, static_cast<std::size_t>(n));
        }
        return echoed == "ping";
    }));
    // The four bytes are counted on both legs: COM rx and TCP tx going out, TCP rx and COM tx
    // coming back, hence 4 in all four places.
    ASSERT_TRUE(wait_until([&] {
        return window_->status_text().find("COM rx/tx 4/4 | TCP rx/tx 4/4") != std::string::npos;
    })) << window_->status_text();
    fs::create_directories(PORTOLAN_BUILD_DIR "/screenshots");
    test::screenshot(tk(), ".single", "single_port_window_running");

    before = entries().size();
    press("stop_btn");
    ASSERT_TRUE(
        wait_until([&] { return logged("WT32 RS485 COM выключен"); }, std::chrono::seconds(10)))
        << ::testing::PrintToString(entries());
    ASSERT_TRUE(wait_until([&] { return state_of("start_btn") == "normal"; }));
    EXPECT_EQ(state_of("stop_btn"), "disabled");
    ASSERT_TRUE(wait_until([&] { return window_->status_text() == "Остановлено"; }));
    {
        const auto e = entries();
        const std::vector<std::string> stopped(e.begin() + static_cast<long>(before), e.end());
        // The full list is compared, which fixes the order: the session ends before the device is
        // told to switch its COM off.
        EXPECT_EQ(stopped, (std::vector<std::string>{"Остановка...", "Bridge stopped",
                                                     "Выключаю RS485 COM на WT32...",
                                                     "WT32 RS485 COM выключен"}));
    }
    EXPECT_FALSE(app_->bridge()->running());
    EXPECT_EQ(sim.disconnect_count(), 1);

    // Without the device step: the session's own line follows at once.
    window_->var("auto_configure_wt32").set(0LL);
    before = entries().size();
    press("start_btn");
    ASSERT_TRUE(wait_until([&] { return window_->status_text().starts_with("Работает "); }));
    // Two entries, not four: the start goes by the window's variable as it is now, not by the
    // stored config, and leaves out both device lines.
    ASSERT_TRUE(wait_until([&] { return entries().size() >= before + 2; }));
    {
        const auto e = entries();
        EXPECT_EQ((std::vector<std::string>(e.begin() + static_cast<long>(before), e.end())),
                  (std::vector<std::string>{"Запуск...", "Bridge started: COM42 <-> " +
                                                             testing::test_host(31) + ":" +
                                                             std::to_string(sim.bridge_port())}));
    }
    press("stop_btn");
    ASSERT_TRUE(wait_until([&] { return window_->status_text() == "Остановлено"; }));
    ASSERT_TRUE(wait_until([&] { return state_of("start_btn") == "normal"; }));

    // Run after the bridge has stopped; the pair is number 0, the first in the fixture's own port
    // folder.
    const auto removed = run_setupc(tool, {"remove", "0"}, 30);
    EXPECT_EQ(removed.returncode, 0) << removed.stderr_text;
}

// No pair is made here: the start fails in the device step, before COM44 is needed, and the stop
// that follows finds no session running.
TEST_F(SinglePortGui, SinglePortStartThatTimesOutThenAStopWithTheDeviceUnreachable) {
    wt32sim::SimOptions o;
    o.host = testing::test_host(32);
    o.password = "secret";
    o.bridge_port = 0;
    o.apply_delay_sec = 3;  // the bridge does not come up while the start waits
    o.bridge_enabled = false;
    wt32sim::WT32Sim sim(o);
    Json stored = DEFAULT_CONFIG;
    stored["host"] = testing::test_host(32);
    stored["web_password"] = "secret";
    stored["tcp_port"] = sim.bridge_port();
    stored["user_com"] = "COM43";
    stored["bridge_com"] = "COM44";
    stored["auto_configure_wt32"] = true;
    stored["disable_wt32_on_stop"] = true;
    // Waits 1 s while the device takes 3 s to apply the change, so the start gives up first.
    open(stored, 1.0);
    std::size_t before = entries().size();
    press("start_btn");
    ASSERT_TRUE(
        wait_until([&] { return entries().size() >= before + 4; }, std::chrono::seconds(10)))
        << ::testing::PrintToString(entries());
    {
        const auto e = entries();
        EXPECT_EQ(e[before], "Запуск...");
        EXPECT_EQ(e[before + 1], "Включаю RS485 COM на WT32...");
        EXPECT_TRUE(e[before + 2].starts_with(
            "Старт не удался: TimeoutError: WT32 RS485 COM не поднялся: {"))
            << e[before + 2];
        EXPECT_EQ(e[before + 3], "Traceback (most recent call last):");
    }
    // The raw text is read because entries() drops the traceback's later lines; the error has to
    // follow straight after the frame named here.
    const std::string panel = tk().call({window_->widget("log_text"), "get", "1.0", "end"});
    EXPECT_NE(panel.find("    WT32Client.wait_bridge_listening\nTimeoutError: WT32 RS485 COM не "
                         "поднялся: {"),
              std::string::npos)
        << panel;
    ASSERT_TRUE(wait_until([&] { return state_of("start_btn") == "normal"; }));
    EXPECT_EQ(state_of("stop_btn"), "disabled");
    EXPECT_FALSE(app_->bridge()->running());

    // Nothing answers at this address: the session is stopped first, then the device step fails.
    // ("Стоп" is disabled now; its command runs all the same.)
    window_->var("host").set(testing::test_host(33));
    before = entries().size();
    app_->stop_bridge();
    ASSERT_TRUE(
        wait_until([&] { return entries().size() >= before + 3; }, std::chrono::seconds(10)))
        << ::testing::PrintToString(since(before));
    const auto e = entries();
    EXPECT_EQ(e[before], "Остановка...");
    // No "Bridge stopped" precedes this line, unlike in the first test, since no session was
    // running.
    EXPECT_EQ(e[before + 1], "Выключаю RS485 COM на WT32...");
    EXPECT_TRUE(e[before + 2].starts_with("Ошибка остановки: ConnectionRefusedError: "))
        << e[before + 2];
    EXPECT_EQ(state_of("start_btn"), "normal");
}

TEST_F(SinglePortGui, SinglePortCloseQuestionAnswersThreeWays) {
    open(DEFAULT_CONFIG);
    // Both ways of dismissing must leave the window up, the question gone and no grab held; a grab
    // left behind would keep input from the window.
    for (const char* dismiss : {"cancel", "escape"}) {
        answer_question(dismiss);
        app_->on_close();
        EXPECT_TRUE(viewable(".single")) << dismiss;
        EXPECT_EQ(test::find_window(tk(), "Toplevel", ".single"), "") << dismiss;
        EXPECT_EQ(tk().call({"grab", "current"}), "") << dismiss;
    }
    // No system tray runs here: the icon cannot dock, so the window stays on the screen.
    answer_question("tray");
    app_->on_close();
    EXPECT_TRUE(viewable(".single"));
    EXPECT_TRUE(logged("Значок в трее недоступен: окно остается открытым."));

    answer_question("exit");
    app_->on_close();
    EXPECT_FALSE(tk().exists(".single"));
    EXPECT_TRUE(app_->exited());
    EXPECT_TRUE(fs::exists(dir_.path() / "config.json"));
}

TEST_F(SinglePortGui, SinglePortHidesToATrayAndComesBack) {
    // The tray has to be there before on_close() tries to dock the icon; without one the window
    // stays open, as in the test before.
    test::FakeTrayManager tray;
    open(DEFAULT_CONFIG);
    answer_question("tray");
    app_->on_close();
    EXPECT_TRUE(app_->has_tray());
    EXPECT_EQ(tk().call({"wm", "state", ".single"}), "withdrawn");
    EXPECT_TRUE(logged("Программа свернута в трей. Мост продолжает работать."));

    // The queued request is handled after post() returns, so its result is waited for.
    app_->state()->msg_queue.post(RestoreFromTrayMessage{});
    ASSERT_TRUE(wait_until([&] { return viewable(".single"); }));
    EXPECT_FALSE(app_->has_tray());
    EXPECT_TRUE(logged("Окно восстановлено из трея."));

    // Hidden again, then closed from the tray's menu.
    answer_question("tray");
    app_->on_close();
    EXPECT_TRUE(app_->has_tray());
    // Exit from the tray asks no question: no answer is prepared, and the window is destroyed all
    // the same.
    app_->state()->msg_queue.post(ExitFromTrayMessage{});
    ASSERT_TRUE(wait_until([&] { return !tk().exists(".single"); }));
    EXPECT_FALSE(app_->has_tray());
}

}  // namespace
}  // namespace portolan
