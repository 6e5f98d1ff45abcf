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
