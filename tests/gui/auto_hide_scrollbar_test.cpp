// The auto-hiding scrollbar: it leaves and rejoins its grid cell as the view's content fits or
// overflows, and always forwards the position.
#include <gtest/gtest.h>

#include "tests/gui/harness.h"
#include "ui/widgets/auto_hide_scrollbar.h"

namespace portolan::test {
namespace {

class ScrollbarTest : public TkTest {
  protected:
    // Asks Tk which geometry manager holds the scrollbar; an empty answer means that it is out of
    // the layout.
    std::string manager(const AutoHideScrollbar& bar) {
        return tk().call({"winfo", "manager", bar.path()});
    }
    std::string position(const AutoHideScrollbar& bar) { return tk().call({bar.path(), "get"}); }
};

TEST_F(ScrollbarTest, FollowsTheListsOverflowInItsGridCell) {
    const std::string list = tk().new_path(".", "list");
    tk().call({"listbox", list, "-height", 5});
    // The returned pointer is dropped at once, yet the reference stays valid, because the widget
    // keeps the object alive until it is destroyed.
    auto& bar = *AutoHideScrollbar::create(
        tk(), ".", {"-orient", "vertical", "-command", tk::Obj::list({list, "yview"})});
    // The two commands run in opposite directions: the list reports its position to the scrollbar
    // here, and -command lets the scrollbar move the list.
    tk().call({list, "configure", "-yscrollcommand", bar.set_command()});
    tk().call({"grid", list, "-row", 0, "-column", 0, "-sticky", "nsew"});
    bar.grid({"-row", 0, "-column", 1, "-sticky", "ns", "-padx", 3});
    EXPECT_TRUE(bar.is_visible());

    tk().call({list, "insert", "end", "one", "two"});
    // Two lines fit in five rows, so the bar hides. The list reports from the event loop, not
    // during the insert, hence the wait.
    ASSERT_TRUE(wait_until([&] { return !bar.is_visible(); }));
    EXPECT_EQ(manager(bar), "");

    for (int i = 0; i < 30; ++i) {
        tk().call({list, "insert", "end", "line " + std::to_string(i)});
    }
    ASSERT_TRUE(wait_until([&] { return bar.is_visible(); }));
    EXPECT_EQ(manager(bar), "grid");
    // Tk answers with a flat list of option and value in turn. The options given to grid() before
    // the bar was hidden must have come back with it.
    const auto info = tk().split_list(tk().call_obj({"grid", "info", bar.path()}));
    auto option = [&](const std::string& key) {
        for (std::size_t i = 0; i + 1 < info.size(); i += 2) {
            if (info[i] == key) {
                return info[i + 1];
            }
        }
        return std::string("?");
    };
    EXPECT_EQ(option("-column"), "1");
    EXPECT_EQ(option("-sticky"), "ns");
    EXPECT_EQ(option("-padx"), "3");
}

TEST_F(ScrollbarTest, SetDecidesByTheTwoFractionsAndAlwaysForwards) {
    auto& bar = *AutoHideScrollbar::create(tk(), ".");
    bar.grid({"-row", 0, "-column", 0});
    struct Step {
        const char* first;
        const char* last;
        bool visible;
    };
    // The bar hides only when the first fraction is at most 0 and the last at least 1. With 0.2
    // and 1.0 the end is in view but the top is not, so it stays.
    const Step steps[] = {
        {"0.0", "1.0", false}, {"0", "1", false},      {"0.0", "0.5", true}, {"0.2", "1.0", true},
        {"0.0", "0.9", true},  {"-0.1", "1.2", false}, {" 0 ", "1", false},  {"0.2", "1.0", true},
    };
    for (const Step& s : steps) {
        bar.set(s.first, s.last);
        EXPECT_EQ(bar.is_visible(), s.visible) << s.first << " " << s.last;
        EXPECT_EQ(manager(bar), s.visible ? "grid" : "") << s.first << " " << s.last;
    }
    bar.set("0.25", "0.75");
    EXPECT_EQ(position(bar), "0.25 0.75");

    // A word is not a number: the content counts as overflowing; the scrollbar itself refuses it.
    bar.set("0", "1");
    // The bar was hidden just before, so being visible after the exception shows that the decision
    // is made before the position is forwarded.
    EXPECT_THROW(bar.set("abc", "1"), tk::TclError);
    EXPECT_TRUE(bar.is_visible());
}

TEST_F(ScrollbarTest, UnplacedPackAndPlaceManagers) {
    auto& loose = *AutoHideScrollbar::create(tk(), ".");
    // Hiding before any placement must not stop a later grid() from showing the bar.
    loose.set("0", "1");
    EXPECT_FALSE(loose.is_visible());
    EXPECT_EQ(manager(loose), "");
    loose.grid({"-row", 0, "-column", 0});
    EXPECT_TRUE(loose.is_visible());
    EXPECT_EQ(manager(loose), "grid");

    // Tk refuses to mix grid and pack in one container, so the packed bar gets a frame of its own.
    const std::string frame = tk().new_path(".", "f");
    tk().call({"frame", frame});
    tk().call({"grid", frame, "-row", 1, "-column", 0});
    auto& packed = *AutoHideScrollbar::create(tk(), frame);
    packed.pack({"-side", "right", "-fill", "y"});
    packed.set("0", "1");
    EXPECT_EQ(manager(packed), "");
    packed.set("0", "0.4");
    EXPECT_EQ(manager(packed), "pack");
    auto& placed = *AutoHideScrollbar::create(tk(), frame);
    placed.place({"-x", 5, "-y", 5});
    placed.set("0", "1");
    EXPECT_EQ(manager(placed), "");
    placed.set("0.5", "1");
    EXPECT_EQ(manager(placed), "place");
}

// The scrollbar widget owns the object: destroying the view and the scrollbar together while the
// view's position report is still pending releases it and its command, and nothing is reported.
TEST_F(ScrollbarTest, DestroyedWithItsViewWhileAReportIsPendingReleasesEverything) {
    const std::size_t callbacks = callback_commands(tk());
    const std::string frame = tk().new_path(".", "f");
    tk().call({"ttk::frame", frame});
    tk().call({"grid", frame});
    const std::string list = frame + ".list";
    tk().call({"listbox", list, "-height", 3});
    // Held weakly on purpose: a shared pointer kept here would hold the object alive and make the
    // expired() check fail.
    std::weak_ptr<AutoHideScrollbar> weak = AutoHideScrollbar::create(tk(), frame);
    tk().call({list, "configure", "-yscrollcommand", weak.lock()->set_command()});
    tk().call({"grid", list, "-row", 0, "-column", 0});
    weak.lock()->grid({"-row", 0, "-column", 1, "-sticky", "ns"});
    // Lets the first reports run, so that the one pending at the destroy comes from the inserts
    // below.
    tk().update();
    for (int i = 0; i < 10; ++i) {
        tk().call({list, "insert", "end", "line " + std::to_string(i)});  // a report is due
    }
    tk().call({"destroy", frame});
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(callback_commands(tk()), callbacks);
    // Gives a leftover report time to run and raise its error.
    run_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace portolan::test
