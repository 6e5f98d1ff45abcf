// The COM chooser's menu with many ports on a small screen: a Tk menu does not scroll, so every
// entry, the manual entry under its separator included, must lie on the screen where the mouse can
// reach it, for any number of ports (the columns change with it); the columns take the screen's
// width, and a cut text keeps the entry's name and as much of its note as the width allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "control/common/port_dialog_rules.h"
#include "tests/dialogs/x_button.h"
#include "tests/gui/harness.h"
#include "ui/tk/theme.h"
#include "ui/widgets/com_port_menu.h"

namespace portolan::test {
namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// A menu of `count` made-up ports, or the port dialog's own for `count` pairs.
struct Menu {
    int count;
    bool pairs;
    std::string name() const { return std::to_string(count) + (pairs ? "_pairs" : "_ports"); }
};

void PrintTo(const Menu& menu, std::ostream* out) {
    *out << menu.name();
}

class ComPortMenuScreen : public TkTest, public ::testing::WithParamInterface<Menu> {
  protected:
    std::string screen() const override { return "1024x768x24"; }
};

ComMenuOption option(const std::string& name, const std::string& description,
                     const std::string& note, bool enabled) {
    std::string label = name;
    if (!description.empty()) {
        label += " - " + description;
    }
    return {name, label + " (" + note + ")", enabled, note};
}

// What the port dialog offers on a machine with many pairs: free pairs and their service sides,
// pairs of other rows with their long names, physical ports, and new pairs at the end.
std::vector<ComMenuOption> ports(int count) {
    std::vector<ComMenuOption> options;
    for (int i = 0; i < count; ++i) {
        const int number = 20 + i;
        const std::string name = "COM" + std::to_string(number);
        const std::string pair = number % 2 == 0
                                     ? name + " <-> COM" + std::to_string(number + 1)
                                     : "COM" + std::to_string(number - 1) + " <-> " + name;
        const std::string emulator = std::string("Portolan null-modem emulator CNC") +
                                     (number % 2 == 0 ? "A" : "B") + std::to_string(i / 2);
        switch (i % 5) {
            case 0:
                options.push_back(
                    option(name, emulator, "внешняя сторона свободной пары " + pair, true));
                break;
            case 1:
                options.push_back(option(name, emulator, "служебная сторона пары " + pair, false));
                break;
            case 2:
                options.push_back(option(name, emulator,
                                         "внешний COM устройства Котельная северного корпуса, "
                                         "резервный насос №2, пара " +
                                             pair,
                                         false));
                break;
            case 3:
                options.push_back(
                    option(name, "USB Serial Port", "физический или занятый порт Windows", false));
                break;
            default:
                options.push_back(option(name, "", "свободный, будет создана пара " + pair, true));
        }
    }
    return options;
}

// What the port dialog offers for a row whose pair is the first of `pairs` free pairs of the pair
// tool: both sides of every pair, then its proposals of new pairs.
std::vector<ComMenuOption> dialog_ports(int pairs) {
    Json names = Json::array();
    Json details = Json::object();
    Json user_sides = Json::array();
    Json peers = Json::object();
    for (int i = 0; i < pairs; ++i) {
        const std::string user = "COM" + std::to_string(20 + 2 * i);
        const std::string bridge = "COM" + std::to_string(21 + 2 * i);
        names.push_back(user);
        names.push_back(bridge);
        details[user] = "Portolan null-modem emulator CNCA" + std::to_string(i);
        details[bridge] = "Portolan null-modem emulator CNCB" + std::to_string(i);
        user_sides.push_back(user);
        peers[user] = bridge;
        peers[bridge] = user;
    }
    const Json row{{"user_com", "COM20"}, {"bridge_com", "COM21"}};
    return build_user_com_options(make_port_dialog_com_state(row, names, details, Json::array(),
                                                             Json::object(), user_sides, peers));
}

std::string first_word(const std::string& note) {
    return note.substr(0, note.find_first_of(" ,"));
}

// The whole text; or "<name> - <description…> (<note>)", the description cut; or
// "<name> (<note>)", the description gone; or "<name> (<note…>)", the description gone and the
// note cut at its end, some of it left.
::testing::AssertionResult cut_in_form(const std::string& label, const ComMenuOption& option) {
    const std::string& full = *option.label;
    if (label == full) {
        return ::testing::AssertionSuccess();
    }
    const std::string ellipsis = "…";
    const std::string note = " (" + option.note + ")";
    const std::string dash = " - ";
    // What the whole text holds between the name and the note: " - <description>" or nothing.
    const std::string description =
        full.substr(option.value.size(), full.size() - option.value.size() - note.size());
    if (label.starts_with(option.value) && label.ends_with(note)) {
        const std::string between =
            label.substr(option.value.size(), label.size() - option.value.size() - note.size());
        if (between.empty() ||
            (between.starts_with(dash) && between.ends_with(ellipsis) &&
             description.starts_with(between.substr(0, between.size() - ellipsis.size())))) {
            return ::testing::AssertionSuccess();
        }
    }
    const std::string head = option.value + " (";
    const std::string tail = ellipsis + ")";
    if (label.starts_with(head) && label.ends_with(tail) &&
        label.size() > head.size() + tail.size()) {
        const std::string shown =
            label.substr(head.size(), label.size() - head.size() - tail.size());
        if (option.note.starts_with(shown)) {
            return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "the name or the note lost: " << label;
}

TEST_P(ComPortMenuScreen, EveryEntryLiesOnTheScreenAndTheLastOneAnswersAClick) {
    const std::vector<ComMenuOption> options =
        GetParam().pairs ? dialog_ports(GetParam().count) : ports(GetParam().count);
    const int count = static_cast<int>(options.size());
    tk::use_theme(tk(), "portolan-light");
    tk::Variable var(tk(), "");
    const auto chooser = ComPortMenu::create(tk(), ".", var);
    tk().call({"grid", chooser->path(), "-padx", 20, "-pady", 20});
    // Low on the screen, as a dialog often stands: the menu cannot open downwards in full.
    tk().call({"wm", "geometry", ".", "+300+420"});
    chooser->set_options(options);
    const std::string menu = chooser->menu();

    // The same entries in the same order; a text may be cut, its name and note kept.
    ASSERT_EQ(tk().call_int({menu, "index", "end"}), count + 1);
    const tk::Obj font = tk().call_obj({menu, "cget", "-font"});
    const auto width_of = [&](const std::string& text) {
        return tk().call_int({"font", "measure", font, text});
    };
    int cut = 0;
    int widest_entry = 0;
    std::vector<std::string> labels;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const ComMenuOption& o = options[static_cast<std::size_t>(i)];
        labels.push_back(tk().call({menu, "entrycget", i, "-label"}));
        EXPECT_TRUE(cut_in_form(labels.back(), o));
        cut += labels.back() != *o.label ? 1 : 0;
        widest_entry = std::max(widest_entry, width_of(labels.back()));
        EXPECT_EQ(tk().call({menu, "entrycget", i, "-state"}), o.enabled ? "normal" : "disabled");
    }
    EXPECT_GT(cut, 0);
    // All were cut to one width, at least that of the widest of them: an entry that lost its
    // note's first word had no room for it beside its name.
    for (int i = 0; i < count; ++i) {
        const ComMenuOption& o = options[static_cast<std::size_t>(i)];
        const std::string& label = labels[static_cast<std::size_t>(i)];
        const std::string kept = o.value + " (" + first_word(o.note);
        if (!label.ends_with(" (" + o.note + ")") && !label.starts_with(kept)) {
            EXPECT_GT(width_of(kept + "…)"), widest_entry) << label;
        }
    }
    EXPECT_EQ(tk().call({menu, "type", count}), "separator");
    EXPECT_EQ(tk().call({menu, "entrycget", count + 1, "-label"}), "Ввести COM вручную...");

    tk().call({chooser->drop_button(), "invoke"});
    ASSERT_TRUE(wait_until([&] { return tk().call({"winfo", "viewable", menu}) == "1"; }));
    tk().update();
    const std::string shot = "com_chooser_menu_" + GetParam().name();
    screenshot(tk(), menu, shot);
    screenshot_screen(tk(), shot + "_on_1024x768");

    // The menu lies on the screen, and every entry's box lies in the menu and is that entry's.
    const int left = tk().call_int({"winfo", "rootx", menu});
    const int top = tk().call_int({"winfo", "rooty", menu});
    const int width = tk().call_int({"winfo", "width", menu});
    const int height = tk().call_int({"winfo", "height", menu});
    EXPECT_GE(left, 0);
    EXPECT_GE(top, 0);
    EXPECT_LE(left + width, kScreenWidth);
    EXPECT_LE(top + height, kScreenHeight);
    const int row = tk().call_int({menu, "yposition", 1}) - tk().call_int({menu, "yposition", 0});
    std::set<int> columns;
    for (int i = 0; i <= count + 1; ++i) {
        SCOPED_TRACE(i);
        const int x = tk().call_int({menu, "xposition", i});
        const int y = tk().call_int({menu, "yposition", i});
        columns.insert(x);
        const int box = i == count ? tk().call_int({menu, "yposition", count + 1}) - y : row;
        EXPECT_LE(x + 4, width);
        EXPECT_LE(y + box, height);
        EXPECT_EQ(tk().call_int({menu, "index",
                                 "@" + std::to_string(x + 4) + "," + std::to_string(y + box / 2)}),
                  i);
    }

    // The texts are cut no shorter than the columns need: the columns, each holding a cut text,
    // fill the screen's width but for less than a character each (a text is cut at a whole
    // character) and a pixel of rounding.
    ASSERT_GT(columns.size(), 1u);
    int widest_character = 0;
    for (const char* character : {"W", "M", "Ш", "Щ", "Ж", "Ю", "№"}) {
        widest_character =
            std::max(widest_character, tk().call_int({"font", "measure", font, character}));
    }
    EXPECT_GT(width, kScreenWidth - static_cast<int>(columns.size()) * (widest_character + 1))
        << columns.size() << " columns";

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

// Below 100 the last column has room for the separator and the manual entry by chance; at 102
// they need a column's room of their own. The port dialog's own entries for 50 and 100 pairs of
// the pair tool, both sides of each: at 100 the columns leave room for little more than a note's
// first word beside its name.
INSTANTIATE_TEST_SUITE_P(PortCounts, ComPortMenuScreen,
                         ::testing::Values(Menu{40, false}, Menu{100, false}, Menu{102, false},
                                           Menu{150, false}, Menu{50, true}, Menu{100, true}),
                         [](const ::testing::TestParamInfo<Menu>& info) {
                             return std::to_string(info.param.count) +
                                    (info.param.pairs ? "Pairs" : "Ports");
                         });

}  // namespace
}  // namespace portolan::test
