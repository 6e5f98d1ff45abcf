// The log panel in a real Tk on a 1920x1080 screen: the window grows by the panel, moves up near
// the bottom of the screen, shrinks back, and keeps its size when maximised, then and after.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "tests/control/fakes/fakes.h"
#include "tests/gui/harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "ui/main/main_window.h"

namespace portolan::testing {
namespace {

// Opens and closes the log panel through the application object and reads the resulting geometry
// back from Tk. The fixture wires a real window to an application running on fake services, and
// each test starts from a window 650 high at y 100. Expected sizes are computed from the panel's
// own requested height, so they hold for whatever fonts the machine has. Every change of geometry
// is followed by a Tk update, without which the queries could still return the old values.
class LogPanelScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        // Static, so one server serves all tests of the process. It has to be running before the
        // interpreter is created, since Tk connects to the display then.
        static test::XvfbServer server("1920x1080x24");
        tk = std::make_unique<tk::Interp>();
        fakes.config->document =
            Json{{"ports", Json::array({stored_row(std::string(32, 'a'), "Пресс", "127.0.0.2")})}};
        window = std::make_shared<MainWindow>(*tk);
        AppServices services = fakes.services();
        services.view = window;
        app = MultiPortApp::create(services);
        window->attach(app);
        place(100, 650);
    }
    void TearDown() override {
        // The window was built on a reference to the interpreter, so the interpreter is released
        // last.
        app.reset();
        window.reset();
        tk.reset();
    }
    void place(int y, int height) {
        tk->call(
            {"wm", "geometry", ".", "1180x" + std::to_string(height) + "+0+" + std::to_string(y)});
        tk->update();
    }
    int height() { return tk->call_int({"winfo", "height", "."}); }
    int top() { return tk->call_int({"winfo", "rooty", "."}); }
    // What the panel adds when it opens.
    int growth() {
        // At least 170: a requested height of 150 gives 158 and so 170, while 200 gives 208.
        return std::max(170, tk->call_int({"winfo", "reqheight", window->log_frame()}) + 8);
    }
    void toggle() {
        app->toggle_log_panel();
        tk->update();
    }

    TempDir dir;
    Fakes fakes{dir.path()};
    std::unique_ptr<tk::Interp> tk;
    std::shared_ptr<MainWindow> window;
    std::shared_ptr<MultiPortApp> app;
};

TEST_F(LogPanelScreen, OpensBelowTheStatusBarGrowingTheWindowAndClosesBack) {
    EXPECT_EQ(tk->call({"winfo", "screenheight", "."}), "1080");
    EXPECT_EQ(height(), 650);
    toggle();
    const int delta = growth();
    EXPECT_EQ(tk->call({"winfo", "ismapped", window->log_frame()}), "1");
    EXPECT_EQ(tk->call({window->log_toggle_btn(), "cget", "-text"}), "Скрыть журнал");
    EXPECT_EQ(height(), 650 + delta);
    // With a growth of 170 the bottom edge lands at 100 + 820 = 920, above the 1040 limit, so the
    // window need not move.
    EXPECT_EQ(top(), 100);
    EXPECT_EQ(tk->call({"winfo", "ismapped", window->log_text()}), "1");
    test::screenshot(*tk, ".", "main_window_log_panel");
    toggle();
    EXPECT_EQ(height(), 650);
    EXPECT_EQ(tk->call({"winfo", "ismapped", window->log_frame()}), "0");
    EXPECT_EQ(tk->call({window->log_toggle_btn(), "cget", "-text"}), "Показать журнал");
}

TEST_F(LogPanelScreen, NearTheBottomTheWindowMovesUpAndATallOneIsCutAtTheScreen) {
    place(400, 650);
    toggle();
    const int delta = growth();
    EXPECT_EQ(height(), 650 + delta);
    // The usable height is 1080 less 40. From y 400 a window of 820 would end at 1220, so its top
    // moves up to 220.
    EXPECT_EQ(top(), 1040 - (650 + delta));
    toggle();

    // Cut at the screen less 40, it gives back on closing only what it grew by.
    place(10, 1000);
    toggle();
    // Only 40 of the growth fits here. Giving back a full 170 on closing would leave 870, not
    // 1000.
    EXPECT_EQ(height(), 1040);
    toggle();
    EXPECT_EQ(height(), 1000);
}

TEST_F(LogPanelScreen, AMaximisedWindowKeepsItsSize) {
    // Only the reported state changes; the window can still be resized, so an unchanged height
    // shows that the panel code held back.
    window->window_state_reader = [] { return std::string("zoomed"); };
    toggle();
    EXPECT_EQ(height(), 650);
    EXPECT_EQ(tk->call({"winfo", "ismapped", window->log_frame()}), "1");
    EXPECT_EQ(tk->call({window->log_toggle_btn(), "cget", "-text"}), "Скрыть журнал");
    toggle();
    EXPECT_EQ(height(), 650);
    EXPECT_EQ(tk->call({window->log_toggle_btn(), "cget", "-text"}), "Показать журнал");
}

// Show, hide, maximise, show, restore, hide, twice: the window ends at its first height.
TEST_F(LogPanelScreen, ShownWhileMaximisedAndHiddenAfterTheRestoreKeepsTheHeight) {
    bool maximised = false;
    // Captures the flag by reference, so each assignment below changes the next answer.
    window->window_state_reader = [&] { return std::string(maximised ? "zoomed" : "normal"); };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        toggle();
        EXPECT_EQ(height(), 650 + growth());
        toggle();
        maximised = true;
        toggle();
        maximised = false;
        // The opening added nothing, so this closing must take nothing away; subtracting 170 would
        // leave 480. The second round would expose any growth remembered from the first.
        toggle();
        EXPECT_EQ(height(), 650);
        EXPECT_EQ(tk->call({"winfo", "ismapped", window->log_frame()}), "0");
    }
    test::screenshot(*tk, ".", "main_window_log_panel_after_maximised_opening");
}

}  // namespace
}  // namespace portolan::testing
