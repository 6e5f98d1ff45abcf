// The main window on a 1024x768 screen under a decorating window manager, sized to the screen's
// width as a user makes it there: the log panel opens within the screen and gives back on closing
// what it took, once, and a tooltip of the status bar's right end stays on the screen.
#include <array>

#include "tests/main/main_window_fixture.h"
#include "tests/main/start_window_manager.h"
#include "ui/tk/frame_corner.h"

namespace portolan::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
// The window fills the screen's width with its frame's borders.
constexpr int kWidth = 1022;
constexpr int kHeight = 650;

class SmallScreenTest : public MainWindowTest {
  protected:
    std::string screen() const override { return "1024x768x24"; }
    void SetUp() override {
        MainWindowTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        test::start_window_manager(tk(), wm_);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        build(doc(Json::array({stored_row(row_id('a'), "Пресс", "127.0.0.51", "COM20", "COM21"),
                               stored_row(row_id('b'), "Печь", "127.0.0.52", "COM22", "COM23")})));
        tk().call({"wm", "geometry", ".",
                   std::to_string(kWidth) + "x" + std::to_string(kHeight) + "+0+0"});
        tk().call({"wm", "deiconify", "."});
        ASSERT_TRUE(wait_until(
            [&] {
                tk().update();
                return tk().call_int({"winfo", "rooty", "."}) > frame().y &&
                       tk().call_int({"winfo", "width", "."}) == kWidth;
            },
            10s))
            << "no window manager decorates";
        settle();
    }
    tk::ScreenBox frame() { return tk::frame_box(tk(), "."); }
    int width() { return tk().call_int({"winfo", "width", "."}); }
    int height() { return tk().call_int({"winfo", "height", "."}); }
    // Until the window manager has done with the window: its frame still for a while.
    void settle() {
        auto box = [&] {
            const tk::ScreenBox f = frame();
            return std::array<int, 4>{f.x, f.y, f.width, f.height};
        };
        std::array<int, 4> last = box();
        int still = 0;
        wait_until([&] {
            tk().update();
            const std::array<int, 4> now = box();
            still = now == last ? still + 1 : 0;
            last = now;
            return still >= 20;
        });
    }
    std::string status_bar() { return tk().call({"winfo", "parent", window->log_toggle_btn()}); }
    // The widget's right edge lies on the screen.
    void expect_on_screen(const std::string& widget) {
        EXPECT_LE(
            tk().call_int({"winfo", "rootx", widget}) + tk().call_int({"winfo", "width", widget}),
            kScreenWidth)
            << widget;
    }

    test::WindowManager wm_;
};

// "Показать журнал" keeps the window's width (the panel alone asks for more than the screen has)
// and its frame on the screen; the growth is cut at the screen's bottom, and "Скрыть журнал"
// takes back only that much.
TEST_F(SmallScreenTest, LogPanelOpensWithinTheScreenAndClosesToTheFirstSize) {
    const tk::ScreenBox before = frame();
    ASSERT_LE(before.x + before.width, kScreenWidth) << "the window starts on the screen";

    app->toggle_log_panel();
    settle();
    const tk::ScreenBox open = frame();
    EXPECT_EQ(tk().call({"winfo", "ismapped", window->log_frame()}), "1");
    EXPECT_EQ(width(), kWidth);
    EXPECT_GT(height(), kHeight);
    EXPECT_LE(open.x + open.width, kScreenWidth);
    EXPECT_EQ(open.x, before.x);
    EXPECT_EQ(open.y + open.height, kScreenHeight - 40) << "cut at the screen less 40";
    for (const std::string& widget :
         {status_bar() + ".export", status_bar() + ".import", window->log_frame()}) {
        expect_on_screen(widget);
    }
    test::screenshot_screen(tk(), "small_screen_log_panel_open");

    app->toggle_log_panel();
    settle();
    EXPECT_EQ(width(), kWidth);
    EXPECT_EQ(height(), kHeight);
    EXPECT_EQ(tk().call({"winfo", "ismapped", window->log_frame()}), "0");
}

// Show, hide, maximise, show, restore, hide, twice over, as a user may: the opening while
// maximised leaves the size alone, and the window ends each round at its first size.
TEST_F(SmallScreenTest, LogPanelShownWhileMaximisedLeavesTheHeightAlone) {
    const auto maximise = [&](bool on) {
        tk().call({"wm", "attributes", ".", "-zoomed", on ? 1 : 0});
        ASSERT_TRUE(wait_until(
            [&] {
                tk().update();
                return tk().call({"wm", "attributes", ".", "-zoomed"}) == (on ? "1" : "0");
            },
            10s));
        settle();
    };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        app->toggle_log_panel();
        settle();
        app->toggle_log_panel();
        settle();
        maximise(true);
        app->toggle_log_panel();
        settle();
        maximise(false);
        app->toggle_log_panel();
        settle();
        EXPECT_EQ(width(), kWidth);
        EXPECT_EQ(height(), kHeight);
        EXPECT_EQ(tk().call({"winfo", "ismapped", window->log_frame()}), "0");
    }
    test::screenshot_screen(tk(), "small_screen_log_panel_after_maximised_opening");
}

// "Импорт" stands near the screen's right edge: its tip, wider than the room right of it, is
// moved left onto the screen.
TEST_F(SmallScreenTest, TheImportButtonsTooltipStaysOnTheScreen) {
    const std::string import = status_bar() + ".import";
    const int left = tk().call_int({"winfo", "rootx", import});
    ASSERT_GT(left + 16 + 300, kScreenWidth) << "the button stands near the right edge";
    // The pointer comes to rest on the button.
    tk().call({"event", "generate", import, "<Enter>"});
    std::string tip;
    ASSERT_TRUE(wait_until(
        [&] {
            for (const std::string& child :
                 tk().split_list(tk().call_obj({"winfo", "children", import}))) {
                if (tk().call({"winfo", "viewable", child}) == "1") {
                    tip = child;
                }
            }
            return !tip.empty();
        },
        3s));
    tk().update();
    const int x = tk().call_int({"winfo", "rootx", tip});
    const int y = tk().call_int({"winfo", "rooty", tip});
    EXPECT_GE(x, 0);
    EXPECT_LE(x + tk().call_int({"winfo", "width", tip}), kScreenWidth);
    EXPECT_LE(y + tk().call_int({"winfo", "height", tip}), kScreenHeight);
    test::screenshot_screen(tk(), "small_screen_import_tooltip");
}

}  // namespace
}  // namespace portolan::testing
