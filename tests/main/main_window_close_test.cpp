// Closing the main window in a real Tk: the close question, hiding to a tray and back, hiding with
// no tray, and the exit that saves which rows were running.
#include <algorithm>
#include <fstream>

#include "app/constants.h"
#include "tests/main/main_window_fixture.h"
#include "tests/tray/fake_tray_manager.h"
#include "ui/dialogs/port_dialog.h"

namespace portolan::testing {
namespace {

using ::testing::Contains;
using ::testing::Not;

class CloseTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        build(doc(Json::array({stored_row(row_id('a'), "Пресс", "127.0.0.2", "COM20", "COM21"),
                               stored_row(row_id('b'), "Печь", "127.0.0.3", "COM22", "COM23")})));
    }
    // Runs the close request as the window manager would, answering the question with `answer`
    // once it shows; returns the dialog's path.
    std::string close_with(const std::function<void(const std::string&)>& answer,
                           const std::string& shot = "") {
        auto dialog = std::make_shared<std::string>();
        keep_trying([this, dialog, answer, shot] {
            const std::string top = test::find_window(tk(), "Toplevel");
            if (top.empty() || tk().call({"winfo", "viewable", top}) != "1") {
                return false;
            }
            *dialog = top;
            tk().update();
            if (!shot.empty()) {
                test::screenshot(tk(), top, shot);
            }
            answer(top);
            return true;
        });
        const std::string handler = tk().call({"wm", "protocol", ".", "WM_DELETE_WINDOW"});
        tk().call({handler});
        return *dialog;
    }
    std::string state() { return tk().call({"wm", "state", "."}); }
    // Runs the close request as the window manager would; a close question that shows meanwhile
    // is answered "tray". Returns whether one showed.
    bool close_request_asked() {
        bool asked = false;
        tk::TimerId timer = 0;
        std::function<void()> watch;
        watch = [&] {
            if (tk().exists(".close") && tk().call({"winfo", "viewable", ".close"}) == "1") {
                asked = true;
                tk().call({".close.body.buttons.tray", "invoke"});
                return;
            }
            timer = tk().after(10, watch);
        };
        timer = tk().after(10, watch);
        tk().call({tk().call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
        tk().after_cancel(timer);
        return asked;
    }
};

TEST_F(CloseTest, EscapeTheDialogsCloseButtonAndCancelEachChangeNothing) {
    const std::vector<std::function<void(const std::string&)>> answers = {
        [this](const std::string& top) {
            tk().call({"event", "generate", top, "<Escape>"});
        },
        [this](const std::string& top) {
            tk().call({tk().call({"wm", "protocol", top, "WM_DELETE_WINDOW"})});
        },
        [this](const std::string& top) {
            tk().call({top + ".body.buttons.cancel", "invoke"});
        },
    };
    const std::size_t lines = log_texts().size();
    bool first = true;
    for (const auto& answer : answers) {
        const std::string top = close_with(answer, first ? "close_question" : "");
        first = false;
        ASSERT_FALSE(top.empty());
        EXPECT_EQ(tk().call({"winfo", "exists", top}), "0");
        EXPECT_EQ(state(), "normal");
        EXPECT_FALSE(app->closing());
        EXPECT_EQ(fakes.scheduler->pending(), 4u);
    }
    EXPECT_EQ(log_texts().size(), lines);
}

// While a modal window stands over the main window, the window's close button only brings that
// window to the front: no close question behind it, so no exit that drops the port dialog's edits
// and no hiding that leaves it open alone. Tk's own message boxes alike.
TEST_F(CloseTest, BehindAModalWindowTheCloseButtonOnlyRaisesIt) {
    test::FakeTrayManager tray_manager;
    const Json row = stored_row(row_id('a'), "Пресс", "127.0.0.2", "COM20", "COM21");
    auto dialog =
        PortDialog::open(tk(), ".", "Свойства порта", normalize_port_config(row),
                         make_port_dialog_com_state(row, Json::array({"COM20", "COM21"})));
    ASSERT_TRUE(wait_until([&] { return tk().call({"grab", "current"}) == dialog->path(); }));
    dialog->var("name").set("Пресс 2");
    tk().call({"focus", "-force", "."});
    EXPECT_FALSE(close_request_asked());
    ASSERT_TRUE(tk().exists(dialog->path()));
    EXPECT_TRUE(wait_until([&] { return tk().call({"focus"}) == dialog->path(); }));
    EXPECT_EQ(state(), "normal");
    EXPECT_FALSE(app->closing());
    dialog->apply();
    ASSERT_TRUE(dialog->result());
    EXPECT_EQ(dialog->result()->name, "Пресс 2");

    bool asked = true;
    keep_trying([&] {
        const std::string box = ".__tk__messagebox";
        if (!tk().exists(box) || tk().call({"winfo", "viewable", box}) != "1" ||
            tk().call({"grab", "current"}) != box) {
            return false;
        }
        asked = close_request_asked();
        EXPECT_EQ(state(), "normal");
        tk().call({box + ".ok", "invoke"});
        return true;
    });
    window->show_info(APP_NAME, "Копия устройства создана.");
    EXPECT_FALSE(asked);
    EXPECT_EQ(state(), "normal");
}

TEST_F(CloseTest, TheQuestionSitsCentredOverTheWindow) {
    tk().call({"wm", "geometry", ".", "+100+80"});
    tk().update();
    close_with([this](const std::string& top) {
        const int x = tk().call_int({"winfo", "rootx", top});
        const int width = tk().call_int({"winfo", "width", top});
        EXPECT_EQ(x, tk().call_int({"winfo", "rootx", "."}) +
                         std::max(0, (tk().call_int({"winfo", "width", "."}) - width) / 2));
        EXPECT_EQ(tk().call({top + ".body.buttons.tray", "cget", "-text"}), "Свернуть в трей");
        EXPECT_EQ(tk().call({top + ".body.buttons.exit", "cget", "-text"}), "Закрыть программу");
        // Return is no default button.
        tk().call({"event", "generate", top, "<Return>"});
        tk().call({top + ".body.buttons.cancel", "invoke"});
    });
    EXPECT_EQ(state(), "normal");
}

TEST_F(CloseTest, HidesToATrayAndComesBackFromIt) {
    test::FakeTrayManager tray_manager;
    close_with([this](const std::string& top) {
        tk().call({top + ".body.buttons.tray", "invoke"});
    });
    EXPECT_EQ(state(), "withdrawn");
    ASSERT_EQ(tray_manager.dock_requests(), 1);  // the icon docked
    EXPECT_THAT(log_texts(),
                Contains("Программа свернута в трей. Запущенные мосты продолжают работать."));
    EXPECT_EQ(fakes.scheduler->pending(), 4u);  // the chains go on while hidden

    // The icon's "Открыть окно" posts; the pump shows the window again.
    app->steps().state()->msg_queue.post(RestoreFromTrayMessage{});
    app->steps()._poll_queue();
    tk().update();
    EXPECT_EQ(state(), "normal");
    EXPECT_EQ(log_texts().back(), "Окно восстановлено из трея.");
}

TEST_F(CloseTest, WithoutATrayTheWindowStaysShown) {
    // The first time a box over the window says why it stays; later times only the log does.
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first);
        std::string told;
        if (first) {
            keep_trying([this, &told] {
                const std::string box = ".__tk__messagebox";
                if (!tk().exists(box) || tk().call({"winfo", "viewable", box}) != "1") {
                    return false;
                }
                told = tk().call({box + ".msg", "cget", "-text"});
                tk().call({box + ".ok", "invoke"});
                return true;
            });
        }
        close_with([this](const std::string& top) {
            tk().call({top + ".body.buttons.tray", "invoke"});
        });
        EXPECT_EQ(told, first ? "Системный трей недоступен, поэтому окно остаётся на экране.\n\n"
                                "Запущенные COM-мосты продолжают работать."
                              : "");
        EXPECT_FALSE(tk().exists(".__tk__messagebox") &&
                     tk().call({"winfo", "ismapped", ".__tk__messagebox"}) == "1");
        EXPECT_EQ(state(), "normal");
        EXPECT_EQ(log_texts().back(), "Трей недоступен: окно остаётся на экране.");
        EXPECT_THAT(
            log_texts(),
            Not(Contains("Программа свернута в трей. Запущенные мосты продолжают работать.")));
    }
}

// A signal while a message box is open (the information after a paste) ends the program through
// the window's exit, which takes the box with the window: the box returns as a dismissed one, and
// no error of the Tk that is gone reaches the caller.
TEST_F(CloseTest, ExitWhileAMessageBoxIsOpenEndsItQuietly) {
    keep_trying([&] {
        const std::string box = ".__tk__messagebox";
        if (!tk().exists(box) || tk().call({"winfo", "viewable", box}) != "1") {
            return false;
        }
        app->exit_program(false);
        return true;
    });
    EXPECT_NO_THROW(window->show_info(APP_NAME, "Копия устройства создана."));
    EXPECT_TRUE(app->closing());
    EXPECT_FALSE(tk().application_alive());
}

TEST_F(CloseTest, ExitSavesWhichRowsWereRunningStopsThemAndDestroysTheWindow) {
    make_online(row_id('a'));
    const auto running = session(row_id('a'));
    close_with([this](const std::string& top) {
        tk().call({top + ".body.buttons.exit", "invoke"});
    });
    ASSERT_FALSE(fakes.config->saves.empty());
    const Json& saved = fakes.config->saves.back();
    EXPECT_TRUE(saved["ports"][0]["last_running"].get<bool>());
    EXPECT_FALSE(saved["ports"][1]["last_running"].get<bool>());
    EXPECT_FALSE(running->running());
    EXPECT_TRUE(app->closing());
    EXPECT_EQ(fakes.scheduler->pending(), 0u);
    // The main window is gone, and Tk with it.
    EXPECT_THROW(tk().call({"winfo", "exists", "."}), tk::TclError);
    std::string text;
    std::ifstream file(fakes.log_path);
    std::getline(file, text, '\0');
    EXPECT_NE(text.find("Закрытие программы: останавливаю все мосты."), std::string::npos);
}

}  // namespace
}  // namespace portolan::testing
