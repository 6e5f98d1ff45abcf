// The log panel's window resizing and the close flow on a fake window: the sizes are given, the
// geometry asked for is recorded.
#include <algorithm>
#include <cstdio>

#include "app_fixture.h"

namespace portolan::testing {
namespace {

using ::testing::ElementsAre;

class FakeMainWindow : public FakeView, public MainWindowView {
  public:
    void set_badges(const std::string& t, const std::string& on, const std::string& off) override {
        badges = {t, on, off};
    }
    void set_status_text(const std::string& text) override { status = text; }
    void place_log_panel(bool shown) override { panel_shown = shown; }
    void set_log_toggle_text(const std::string& text) override { toggle = text; }
    std::optional<WindowMetrics> window_metrics() override {
        if (state_fails) {
            return std::nullopt;
        }
        return metrics;
    }
    void set_window_geometry(const std::string& geometry) override {
        geometries.push_back(geometry);
        int w = 0, h = 0, x = 0, y = 0;
        const int n = std::sscanf(geometry.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y);
        // A frame keeps its borders and title bar around the new size.
        if (metrics.frame_width > 0) {
            metrics.frame_width += w - metrics.width;
        }
        if (metrics.frame_height > 0) {
            metrics.frame_height += h - metrics.height;
        }
        metrics.width = w;
        metrics.height = h;
        if (n == 4) {
            metrics.root_x = x;
            metrics.root_y = y;
        }
    }
    CloseChoice ask_close_action() override { return answer; }
    std::unique_ptr<TrayHandle> make_tray_icon(const std::string&, std::function<void()> restore,
                                               std::function<void()>) override {
        // The test sees the window's icons only as the window made them: how many, and how
        // many are still alive.
        struct Icon : TrayHandle {
            explicit Icon(std::shared_ptr<int> live) : live(std::move(live)) { ++*this->live; }
            ~Icon() override { --*live; }
            std::shared_ptr<int> live;
            bool docks = true;
            std::function<void()> restore;
            bool start() override { return docks; }
            void stop() override {}
        };
        ++icons_made;
        auto icon = std::make_unique<Icon>(live_icons);
        icon->docks = tray_docks;
        icon->restore = std::move(restore);
        return icon;
    }
    void show_about() override {}

    WindowMetrics metrics{false, 1180, 1000, 980, 650, 560, 1080, 40, 100, 222, 0, 1920, 0};
    bool state_fails = false;
    bool panel_shown = false;
    bool tray_docks = true;
    int icons_made = 0;
    std::shared_ptr<int> live_icons = std::make_shared<int>(0);
    CloseChoice answer = CloseChoice::cancel;
    std::string toggle;
    std::string status;
    std::vector<std::string> badges;
    std::vector<std::string> geometries;
};

class WindowTest : public ControlTest {
  protected:
    void SetUp() override {
        fakes.view = window;
        build();
    }
    std::shared_ptr<FakeMainWindow> window = std::make_shared<FakeMainWindow>();
};

TEST_F(WindowTest, OpeningGrowsByThePanelAtLeast170AndMovesUpOnlyNearTheBottom) {
    struct Case {
        int requested, y, height;
        int frame;  // what a window manager's frame adds to the height
        const char* opened;
    };
    const Case cases[] = {
        {100, 100, 650, 0, "1180x820+40+100"},  // grows by the least amount
        {222, 100, 650, 0, "1180x880+40+100"},  // 100 + 880 is not past 1040
        {222, 400, 650, 0, "1180x880+40+160"},  // moved up to end at 1040
        {222, 10, 1000, 0, "1180x1040+40+0"},   // cut at the screen less 40
        // Framed: the frame's lower edge ends at 1040, its title bar included.
        {222, 100, 650, 25, "1180x880+40+100"},  // 100 + 880 + 25 is not past 1040
        {222, 140, 650, 25, "1180x880+40+135"},  // only the frame goes past 1040
        {222, 10, 1000, 25, "1180x1015+40+0"},   // the frame cut at the screen less 40
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        app->steps().log_panel().log_collapsed = true;
        window->metrics.panel_requested_height = c.requested;
        window->metrics.root_y = c.y;
        window->metrics.height = c.height;
        window->metrics.frame_height = c.height + c.frame;
        window->geometries.clear();
        app->toggle_log_panel();
        EXPECT_THAT(window->geometries, ElementsAre(c.opened));
        EXPECT_TRUE(window->panel_shown);
        EXPECT_EQ(window->toggle, "Скрыть журнал");
    }
}

// Closing takes back what opening added: the whole growth, or only what the screen's bottom left
// of it; the minimum height is the floor.
TEST_F(WindowTest, ClosingGivesBackWhatOpeningAddedDownToTheMinimum) {
    struct Case {
        int screen_height, height;
        int frame;  // what a window manager's frame adds to the height
        const char* opened;
        const char* closed;
    };
    const Case cases[] = {
        {1080, 650, 0, "1180x880+40+100", "1180x650"},   // the whole growth
        {1080, 1000, 0, "1180x1040+40+0", "1180x1000"},  // cut at the screen less 40
        {1024, 900, 25, "1180x959+40+0", "1180x900"},    // and the frame's title bar
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        window->metrics = FakeMainWindow().metrics;
        window->metrics.screen_height = c.screen_height;
        window->metrics.height = c.height;
        window->metrics.frame_height = c.frame > 0 ? c.height + c.frame : 0;
        window->geometries.clear();
        app->toggle_log_panel();
        app->toggle_log_panel();
        EXPECT_THAT(window->geometries, ElementsAre(c.opened, c.closed));
        EXPECT_FALSE(window->panel_shown);
        EXPECT_EQ(window->toggle, "Показать журнал");
    }

    window->metrics.height = 600;
    app->steps().log_panel().log_collapsed = true;
    app->steps().log_panel().log_panel_height_delta = 230;
    window->geometries.clear();
    app->steps().log_panel().log_collapsed = false;
    app->toggle_log_panel();
    EXPECT_THAT(window->geometries, ElementsAre("1180x560"));

    // Opening, closing and opening again gives the first height again.
    window->metrics = FakeMainWindow().metrics;
    window->geometries.clear();
    app->toggle_log_panel();
    app->toggle_log_panel();
    app->toggle_log_panel();
    EXPECT_THAT(window->geometries, ElementsAre("1180x880+40+100", "1180x650", "1180x880+40+100"));
}

// Show, hide, maximise, show, restore, hide: the opening while maximised adds nothing, so the
// closing after it takes nothing, and the first closing's give-back is not taken a second time.
// Round after round the window keeps its height.
TEST_F(WindowTest, AnOpeningWhileMaximisedLeavesNothingToGiveBack) {
    // 1024x768 under a window manager, the window as wide as the screen.
    window->metrics = FakeMainWindow().metrics;
    window->metrics.screen_width = 1024;
    window->metrics.screen_height = 768;
    window->metrics.root_x = 0;
    window->metrics.root_y = 0;
    window->metrics.width = 1022;
    window->metrics.requested_width = 1088;
    window->metrics.frame_width = 1024;
    window->metrics.frame_height = 650 + 25;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        window->geometries.clear();
        app->toggle_log_panel();  // show
        app->toggle_log_panel();  // hide
        window->metrics.zoomed = true;
        app->toggle_log_panel();  // show
        window->metrics.zoomed = false;
        app->toggle_log_panel();  // hide
        EXPECT_THAT(window->geometries, ElementsAre("1022x703+0+0", "1022x650"));
        EXPECT_EQ(window->metrics.height, 650);
        EXPECT_FALSE(window->panel_shown);
    }
}

// The window grows towards what it and the panel ask for, but its frame never past the screen's
// right edge, and it never becomes narrower than it is; it keeps its left edge.
TEST_F(WindowTest, TheWindowWidensOnlyWithinTheScreensWidth) {
    struct Case {
        int screen_width, x, width, frame;  // frame: what the frame's borders add to the width
        const char* opened;
        const char* closed;
    };
    const Case cases[] = {
        // 1024x768: the window fills the screen's width; the panel alone asks for more.
        {1024, 0, 1022, 2, "1022x703+0+0", "1022x650"},
        {1280, 40, 900, 2, "1088x703+40+0", "1088x650"},     // room for the whole request
        {1280, 300, 900, 2, "978x703+300+0", "978x650"},     // room up to the right edge
        {1280, 200, 1180, 2, "1180x703+200+0", "1180x650"},  // already past it: kept
        {0, 300, 900, 2, "1088x703+300+0", "1088x650"},      // the screen's width unknown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        window->metrics = FakeMainWindow().metrics;
        window->metrics.screen_width = c.screen_width;
        window->metrics.screen_height = 768;
        window->metrics.root_x = c.x;
        window->metrics.root_y = 0;
        window->metrics.width = c.width;
        window->metrics.requested_width = 1088;
        window->metrics.frame_width = c.width + c.frame;
        window->metrics.frame_height = window->metrics.height + 25;
        window->geometries.clear();
        app->toggle_log_panel();
        app->toggle_log_panel();
        EXPECT_THAT(window->geometries, ElementsAre(c.opened, c.closed));
    }
}

TEST_F(WindowTest, AMaximisedWindowOrAnUnreadableStateKeepsItsSizeButThePanelStillToggles) {
    window->metrics.zoomed = true;
    app->toggle_log_panel();
    EXPECT_TRUE(window->panel_shown);
    EXPECT_EQ(window->toggle, "Скрыть журнал");
    app->toggle_log_panel();
    EXPECT_FALSE(window->panel_shown);
    window->metrics.zoomed = false;
    window->state_fails = true;
    app->toggle_log_panel();
    EXPECT_TRUE(window->panel_shown);
    EXPECT_TRUE(window->geometries.empty());
    EXPECT_EQ(app->steps().log_panel().log_panel_height_delta, 0);
}

TEST_F(WindowTest, HidesOnlyWhenTheTrayIconDocked) {
    window->answer = CloseChoice::tray;
    window->tray_docks = false;
    window->close_handler();
    EXPECT_TRUE(window->calls.empty());
    EXPECT_EQ(*window->live_icons, 0);
    EXPECT_EQ(texts().back(), "Трей недоступен: окно остаётся на экране.");

    window->tray_docks = true;
    window->close_handler();
    EXPECT_THAT(window->calls, ElementsAre("withdraw"));
    ASSERT_EQ(*window->live_icons, 1);
    // A second hide makes no second icon.
    const int made = window->icons_made;
    window->close_handler();
    EXPECT_EQ(window->icons_made, made);
    EXPECT_EQ(*window->live_icons, 1);

    // Two restores in one pump pass: the second finds no icon and shows the window again.
    post(RestoreFromTrayMessage{});
    post(RestoreFromTrayMessage{});
    pump();
    EXPECT_EQ(*window->live_icons, 0);
    const std::vector<std::string> lines = texts();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Окно восстановлено из трея."), 2);
}

TEST_F(WindowTest, CountsFollowTheTagsOfOneRefresh) {
    EXPECT_THAT(window->badges, ElementsAre("Всего: 2", "Подключено: 0", "Отключено: 2"));
    EXPECT_EQ(window->status, "Портов: 2 | подключено: 0 | отключено: 2");
}

TEST_F(WindowTest, ExitFromTheTrayStopsTheIconBeforeTheRowsAndSavesOnceWithRunningRows) {
    window->answer = CloseChoice::tray;
    window->close_handler();
    ASSERT_EQ(*window->live_icons, 1);
    const auto a = session(ID_A);
    ASSERT_TRUE(a->start(row_copy(ID_A), Json::object(), nullptr));
    post(ExitFromTrayMessage{});
    post(LogMessage{"never applied"});
    pump();
    EXPECT_EQ(*window->live_icons, 0);
    EXPECT_TRUE(window->destroyed);
    EXPECT_FALSE(a->running());
    ASSERT_FALSE(fakes.config->saves.empty());
    EXPECT_TRUE(fakes.config->saves.back()["ports"][0]["last_running"].get<bool>());
    EXPECT_FALSE(fakes.config->saves.back()["ports"][1]["last_running"].get<bool>());
    EXPECT_EQ(texts().back(), "Закрытие программы: останавливаю все мосты.");
}

// A read-only or full disk: the first failed save of the run is shown in a box, later ones are
// not; the status line says so until a save succeeds.
TEST_F(WindowTest, HostileDiskFailedSaveIsShownOnceAndInTheStatusLine) {
    auto warnings = [&] {
        return std::count_if(window->boxes.begin(), window->boxes.end(),
                             [](const FakeView::Box& b) { return b.kind == "warning"; });
    };
    const std::string counts = "Портов: 2 | подключено: 0 | отключено: 2";
    fakes.config->fail_saves = true;
    EXPECT_ANY_THROW(app->steps().save_config());
    EXPECT_ANY_THROW(app->steps().save_config());
    ASSERT_EQ(warnings(), 1);
    EXPECT_EQ(window->boxes.back().text,
              "Не удалось сохранить настройки:\nPermissionError: [Errno 13] Permission denied: "
              "'config.json'\n\nИзменения будут потеряны при закрытии программы, пока "
              "сохранение не удастся.");
    EXPECT_EQ(window->status, counts + " | настройки не сохранены");

    fakes.config->fail_saves = false;
    app->steps().save_config();
    EXPECT_EQ(window->status, counts);
    EXPECT_EQ(texts().back(), "Настройки сохранены.");

    fakes.config->fail_saves = true;
    EXPECT_ANY_THROW(app->steps().save_config());
    EXPECT_EQ(warnings(), 1);
    EXPECT_EQ(window->status, counts + " | настройки не сохранены");
}

// At exit an unsaved file is said and asked about; "No" keeps the program running. An exit that
// nobody can answer (a signal) goes on without asking.
TEST_F(WindowTest, ShutdownAsksBeforeClosingWithUnsavedSettings) {
    const auto a = session(ID_A);
    ASSERT_TRUE(a->start(row_copy(ID_A), Json::object(), nullptr));
    fakes.config->fail_saves = true;
    window->yes_no_answers = {false};
    app->exit_program();
    ASSERT_FALSE(window->boxes.empty());
    EXPECT_EQ(window->boxes.back().kind, "question");
    EXPECT_TRUE(window->boxes.back().text.starts_with("Настройки не сохранены:\nPermissionError"))
        << window->boxes.back().text;
    EXPECT_FALSE(window->destroyed);
    EXPECT_FALSE(app->closing());
    EXPECT_TRUE(a->running());
    EXPECT_EQ(texts().back(), "Закрытие отменено: настройки не сохранены.");
    EXPECT_EQ(fakes.scheduler->pending(), 4u);  // the window's timers still run
    // The program runs on as before: a save that works again says so.
    fakes.config->fail_saves = false;
    app->steps().save_config();
    EXPECT_EQ(texts().back(), "Настройки сохранены.");

    fakes.config->fail_saves = true;
    const std::size_t asked = window->boxes.size();
    app->exit_program(false);
    EXPECT_EQ(window->boxes.size(), asked);
    EXPECT_TRUE(window->destroyed);
    EXPECT_FALSE(a->running());
    EXPECT_EQ(texts().back(),
              "Настройки не сохранены: PermissionError: [Errno 13] Permission "
              "denied: 'config.json'");
}

// An exit from the tray with unsaved settings shows the window again before it asks: the
// question must not wait on a withdrawn window.
TEST_F(WindowTest, AnUnsavedExitFromTheTrayShowsTheWindowBeforeAsking) {
    window->answer = CloseChoice::tray;
    window->close_handler();
    ASSERT_EQ(*window->live_icons, 1);
    window->calls.clear();
    std::vector<std::string> shown_when_asked;
    int icons_when_asked = -1;
    window->on_box = [&](const FakeView::Box& box) {
        if (box.kind == "question") {
            shown_when_asked = window->calls;
            icons_when_asked = *window->live_icons;
        }
    };
    fakes.config->fail_saves = true;
    window->yes_no_answers = {false};
    post(ExitFromTrayMessage{});
    pump();
    EXPECT_THAT(shown_when_asked, ElementsAre("deiconify", "lift", "focus_force"));
    EXPECT_EQ(icons_when_asked, 0);
    EXPECT_FALSE(window->destroyed);
}

// The question about unsaved settings waits in the event loop, where a signal may run the exit
// meanwhile: that exit is the only one, whatever the answer.
TEST_F(WindowTest, AnExitDuringTheUnsavedQuestionIsTheOnlyExit) {
    for (const bool close_anyway : {true, false}) {
        SCOPED_TRACE(close_anyway);
        window->on_box = [&](const FakeView::Box& box) {
            if (box.kind == "question") {
                app->exit_program(false);
            }
        };
        fakes.config->fail_saves = true;
        window->yes_no_answers = {close_anyway};
        app->exit_program();
        EXPECT_TRUE(window->destroyed);
        const std::vector<std::string> lines = texts();
        EXPECT_EQ(
            std::count(lines.begin(), lines.end(), "Закрытие программы: останавливаю все мосты."),
            1);
        EXPECT_EQ(
            std::count(lines.begin(), lines.end(), "Закрытие отменено: настройки не сохранены."),
            0);
        // A fresh window for the next answer.
        window->on_box = nullptr;
        window = std::make_shared<FakeMainWindow>();
        fakes.view = window;
        fakes.config->fail_saves = false;
        build();
    }
}

}  // namespace
}  // namespace portolan::testing
