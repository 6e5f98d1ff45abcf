// The COM chooser's menu with a hundred ports on a small screen: a Tk menu does not scroll, so
// every entry, the last one included, must lie on the screen where the mouse can reach it.
#include <gtest/gtest.h>

#include "tests/dialogs/x_button.h"
#include "tests/gui/harness.h"
#include "ui/tk/theme.h"
#include "ui/widgets/com_port_menu.h"

namespace portolan::test {
namespace {

class ComPortMenuScreen : public TkTest {
  protected:
    std::string screen() const override { return "1024x768x24"; }
};

// What the port dialog offers on a machine with many pairs: free and taken pairs, ports of other
// rows with their long names, and new pairs at the end.
std::vector<ComMenuOption> hundred_ports() {
    std::vector<ComMenuOption> options;
    for (int i = 0; i < 100; ++i) {
        const std::string name = "COM" + std::to_string(20 + i);
        switch (i % 4) {
            case 0:
                options.push_back({name,
                                   name + " - com0com - serial port emulator (свободная пара)",
                                   true, "свободная пара"});
                break;
            case 1:
                options.push_back({name,
                                   name + " - com0com - serial port emulator (используется: "
                                          "Котельная северного корпуса, резервный насос №2)",
                                   false, "используется"});
                break;
            case 2:
                options.push_back({name, name + " - USB Serial Port (занят)", false, "занят"});
                break;
            default:
                options.push_back({name, name + " (новая пара)", true, "новая пара"});
        }
    }
    return options;
}

TEST_F(ComPortMenuScreen, AHundredPortsLieOnTheScreenAndTheLastEntryAnswersAClick) {
    tk::use_theme(tk(), "portolan-light");
    tk::Variable var(tk(), "");
    const auto chooser = ComPortMenu::create(tk(), ".", var);
    tk().call({"grid", chooser->path(), "-padx", 20, "-pady", 20});
    // Low on the screen, as a dialog often stands: the menu cannot open downwards in full.
    tk().call({"wm", "geometry", ".", "+300+420"});
    const std::vector<ComMenuOption> options = hundred_ports();
    chooser->set_options(options);
    const std::string menu = chooser->menu();

    // The same entries in the same order; a text may be cut with "…", never changed.
    ASSERT_EQ(tk().call_int({menu, "index", "end"}), 101);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        const std::string& full = *options[static_cast<std::size_t>(i)].label;
        const std::string label = tk().call({menu, "entrycget", i, "-label"});
        EXPECT_TRUE(label == full ||
                    (label.ends_with("…") && full.starts_with(label.substr(0, label.size() - 3))))
            << label;
        EXPECT_EQ(tk().call({menu, "entrycget", i, "-state"}),
                  options[static_cast<std::size_t>(i)].enabled ? "normal" : "disabled");
    }
    EXPECT_EQ(tk().call({menu, "type", 100}), "separator");
    EXPECT_EQ(tk().call({menu, "entrycget", 101, "-label"}), "Ввести COM вручную...");

    tk().call({chooser->drop_button(), "invoke"});
    ASSERT_TRUE(wait_until([&] { return tk().call({"winfo", "viewable", menu}) == "1"; }));
    tk().update();
    screenshot(tk(), menu, "com_chooser_menu_100_ports");
    screenshot_screen(tk(), "com_chooser_menu_100_ports_on_1024x768");

    // The menu lies on the screen, and every entry's box lies in the menu and is that entry's.
    const int left = tk().call_int({"winfo", "rootx", menu});
    const int top = tk().call_int({"winfo", "rooty", menu});
    const int width = tk().call_int({"winfo", "width", menu});
    const int height = tk().call_int({"winfo", "height", menu});
    EXPECT_GE(left, 0);
    EXPECT_GE(top, 0);
    EXPECT_LE(left + width, 1024);
    EXPECT_LE(top + height, 768);
    const int row = tk().call_int({menu, "yposition", 1}) - tk().call_int({menu, "yposition", 0});
    for (int i = 0; i <= 101; ++i) {
        SCOPED_TRACE(i);
        const int x = tk().call_int({menu, "xposition", i});
        const int y = tk().call_int({menu, "yposition", i});
        const int box = i == 100 ? tk().call_int({menu, "yposition", 101}) - y : row;
        EXPECT_LE(x + 4, width);
        EXPECT_LE(y + box, height);
        EXPECT_EQ(tk().call_int({menu, "index",
                                 "@" + std::to_string(x + 4) + "," + std::to_string(y + box / 2)}),
                  i);
    }

    // A real click on the last entry asks for a COM name by hand.
    bool asked = false;
    keep_trying([&] {
        const std::string query = find_window(tk(), "Query");
        if (query.empty()) {
            return false;
        }
        asked = true;
        tk().call({query + ".body.cancel", "invoke"});
        return true;
    });
    const int x = left + tk().call_int({menu, "xposition", "end"}) + 20;
    const int y = top + tk().call_int({menu, "yposition", "end"}) + row / 2;
    ASSERT_TRUE(press_button_at(x, y));
    ASSERT_TRUE(release_button());
    EXPECT_TRUE(wait_until([&] { return asked; }));
    EXPECT_EQ(var.get(), "");
    tk().call({"destroy", chooser->path()});
}

}  // namespace
}  // namespace portolan::test
