// The hover tooltip: delay, position, hiding on leave and button press, one tip at most, and its
// life tied to the widget's.
#include <gtest/gtest.h>

#include "tests/gui/harness.h"
#include "ui/tk/theme.h"
#include "ui/widgets/tooltip.h"

namespace portolan::test {
namespace {

using namespace std::chrono_literals;

class ToolTipTest : public TkTest {
  protected:
    void SetUp() override {
        TkTest::SetUp();
        tk::use_theme(tk(), "portolan-light");
        button = tk().new_path(".", "button");
        tk().call({"ttk::button", button, "-text", "Добавить"});
        tk().call({"pack", button, "-padx", 30, "-pady", 30});
        tk().update();
    }
    void event(const char* sequence) { tk().call({"event", "generate", button, sequence}); }
    bool shown(const std::shared_ptr<ToolTip>& tip) {
        return !tip->tip().empty() && tk().exists(tip->tip());
    }
    std::string button;
};

TEST_F(ToolTipTest, ShowsAfterTheDelayBelowTheWidgetAndHidesOnLeave) {
    auto tip =
        ToolTip::attach(tk(), button, "Добавить новое WT32-устройство и виртуальный COM-порт.")
            .lock();
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->delay_ms(), 650);
    EXPECT_TRUE(tip->tip().empty());
    EXPECT_EQ(tip->after_id(), 0u);

    const auto entered = std::chrono::steady_clock::now();
    event("<Enter>");
    ASSERT_TRUE(wait_until([&] { return shown(tip); }, 3s));
    EXPECT_GE(std::chrono::steady_clock::now() - entered, 640ms);
    tk().update();
    EXPECT_EQ(tk().call_int({"winfo", "rootx", tip->tip()}),
              tk().call_int({"winfo", "rootx", button}) + 16);
    EXPECT_EQ(
        tk().call_int({"winfo", "rooty", tip->tip()}),
        tk().call_int({"winfo", "rooty", button}) + tk().call_int({"winfo", "height", button}) + 8);
    EXPECT_NE(tip->after_id(), 0u);  // the fired timer's id stays until the next cancel
    screenshot(tk(), tip->tip(), "tooltip");

    // Another Enter while shown keeps the one tip.
    const std::string window = tip->tip();
    event("<Enter>");
    run_for(750ms);
    EXPECT_EQ(tip->tip(), window);
    EXPECT_EQ(tk().split_list(tk().call_obj({"winfo", "children", button})).size(), 1u);

    event("<Leave>");
    EXPECT_TRUE(tip->tip().empty());
    EXPECT_FALSE(tk().exists(window));
    EXPECT_EQ(tip->after_id(), 0u);
}

// A widget at the screen's right edge, as the status bar's "Импорт" of a window that fills the
// screen's width, one a little above the screen's bottom and one in the screen's bottom-right
// corner: the tip stays whole on the screen, beside the widget's left edge and below it where
// there is room, else above it, never over it (under the pointer it would take the pointer off
// the widget).
TEST_F(ToolTipTest, NearTheScreensRightAndBottomEdgesTheTipStaysOnTheScreen) {
    const int screen_width = tk().call_int({"winfo", "screenwidth", "."});
    const int screen_height = tk().call_int({"winfo", "screenheight", "."});
    struct Case {
        const char* where;
        int bottom_gap;  // from the window's bottom edge to the screen's
        bool below;
        const char* screenshot;
    };
    const Case cases[] = {
        {"right edge", 400, true, "tooltip_at_the_right_edge"},
        // Room below for the tip's top but not for the whole tip.
        {"40 px above the bottom", 40, false, "tooltip_near_the_bottom"},
        {"bottom-right corner", 0, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const std::string top = tk().new_path(".", "edge");
        tk().call({"toplevel", top});
        tk().call({"wm", "overrideredirect", top, 1});
        const std::string widget = top + ".import";
        tk().call({"ttk::button", widget, "-text", "Импорт"});
        tk().call({"pack", widget});
        tk().call({"update", "idletasks"});
        const int width = tk().call_int({"winfo", "reqwidth", top});
        const int height = tk().call_int({"winfo", "reqheight", top});
        tk().call({"wm", "geometry", top,
                   "+" + std::to_string(screen_width - width) + "+" +
                       std::to_string(screen_height - height - c.bottom_gap)});
        ASSERT_TRUE(wait_until([&] { return tk().call({"winfo", "viewable", widget}) == "1"; }));
        tk().update();
        ASSERT_EQ(
            tk().call_int({"winfo", "rootx", widget}) + tk().call_int({"winfo", "width", widget}),
            screen_width);

        auto tip = ToolTip::attach(tk(), widget,
                                   "Загрузить настройки устройств из JSON-файла и заменить ими "
                                   "текущий список.",
                                   10)
                       .lock();
        tk().call({"event", "generate", widget, "<Enter>"});
        ASSERT_TRUE(wait_until([&] { return shown(tip); }));
        ASSERT_TRUE(wait_until([&] {
            return tk().call({"winfo", "viewable", tip->tip()}) == "1";
        }));
        tk().update();
        const int x = tk().call_int({"winfo", "rootx", tip->tip()});
        const int y = tk().call_int({"winfo", "rooty", tip->tip()});
        const int tip_width = tk().call_int({"winfo", "width", tip->tip()});
        const int tip_height = tk().call_int({"winfo", "height", tip->tip()});
        EXPECT_GE(x, 0);
        EXPECT_LE(x + tip_width, screen_width);
        EXPECT_GE(y, 0);
        EXPECT_LE(y + tip_height, screen_height);
        const int widget_top = tk().call_int({"winfo", "rooty", widget});
        const int widget_bottom = widget_top + tk().call_int({"winfo", "height", widget});
        if (c.below) {
            EXPECT_EQ(y, widget_bottom + 8);
        } else {
            EXPECT_EQ(y + tip_height, widget_top - 8);
        }
        if (c.screenshot != nullptr) {
            screenshot_screen(tk(), c.screenshot);
        }
        tk().call({"destroy", top});
    }
}

TEST_F(ToolTipTest, LeaveOrPressBeforeTheDelayCancelsAndPressHidesAShownTip) {
    auto tip = ToolTip::attach(tk(), button, "help", 80).lock();
    event("<Enter>");
    const tk::TimerId first = tip->after_id();
    event("<Enter>");  // restarts: one pending timer
    EXPECT_FALSE(tk().timer_pending(first));
    EXPECT_TRUE(tk().timer_pending(tip->after_id()));
    event("<Leave>");
    EXPECT_EQ(tip->after_id(), 0u);
    run_for(200ms);
    EXPECT_FALSE(shown(tip));

    event("<Enter>");
    event("<ButtonPress-1>");
    run_for(200ms);
    EXPECT_FALSE(shown(tip));

    event("<Enter>");
    ASSERT_TRUE(wait_until([&] { return shown(tip); }));
    event("<ButtonPress-3>");
    EXPECT_FALSE(shown(tip));
    run_for(200ms);
    EXPECT_FALSE(shown(tip));  // only a new Enter brings it back
}

TEST_F(ToolTipTest, EmptyTextNeverShowsAndOwnBindingsStillRun) {
    int own = 0;
    tk::Command mine = tk().command([&] { ++own; });
    tk().bind(button, "<Enter>", mine);
    auto tip = ToolTip::attach(tk(), button, "", 20).lock();
    event("<Enter>");
    run_for(150ms);
    EXPECT_FALSE(shown(tip));
    EXPECT_EQ(tk().split_list(tk().call_obj({"winfo", "children", button})).size(), 0u);
    EXPECT_EQ(own, 1);
}

// The widget owns its tooltip: destroying it with the show pending, or with the tip shown,
// releases the tooltip and its commands, and the pending show never runs.
TEST_F(ToolTipTest, DestroyingTheWidgetReleasesTheTooltipPendingOrShown) {
    const std::size_t callbacks = callback_commands(tk());
    std::weak_ptr<ToolTip> weak = ToolTip::attach(tk(), button, "help", 50);
    event("<Enter>");
    EXPECT_FALSE(weak.expired());
    const tk::TimerId pending = weak.lock()->after_id();
    tk().call({"destroy", button});
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(tk().timer_pending(pending));
    run_for(150ms);  // the timer never reaches the released tooltip
    EXPECT_EQ(tk().split_list(tk().call_obj({"winfo", "children", "."})).size(), 0u);
    EXPECT_EQ(callback_commands(tk()), callbacks);

    const std::string other = tk().new_path(".", "button");
    tk().call({"ttk::button", other, "-text", "Удалить"});
    tk().call({"pack", other});
    weak = ToolTip::attach(tk(), other, "help", 10);
    tk().call({"event", "generate", other, "<Enter>"});
    ASSERT_TRUE(wait_until([&] { return shown(weak.lock()); }));
    const std::string window = weak.lock()->tip();
    tk().call({"destroy", other});
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(tk().exists(window));
    EXPECT_EQ(callback_commands(tk()), callbacks);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ToolTipTest, LongTextWrapsOnLeftAlignedLines) {
    auto tip =
        ToolTip::attach(tk(), button, std::string(60, 'W') + " " + std::string(60, 'W'), 10).lock();
    event("<Enter>");
    ASSERT_TRUE(wait_until([&] { return shown(tip); }));
    tk().update();
    const std::string label = tip->tip() + ".label";
    EXPECT_EQ(tk().call({label, "cget", "-wraplength"}), "360");
    EXPECT_EQ(tk().call({label, "cget", "-justify"}), "left");
    EXPECT_EQ(tk().call({label, "cget", "-style"}), "dark.Inverse.TLabel");
    EXPECT_GT(tk().call_int({"winfo", "height", tip->tip()}), 40);
}

}  // namespace
}  // namespace portolan::test
