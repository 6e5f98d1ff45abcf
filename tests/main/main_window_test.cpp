// The main window in a real Tk: layout, the device table with its states, selection and keys.
#include <cstdio>
#include <fstream>

#include "app/constants.h"
#include "tests/main/main_window_fixture.h"

namespace portolan::testing {
namespace {

using ::testing::ElementsAre;

// The "#rrggbb" of one pixel of a PNG file.
std::string pixel(const std::string& png, int x, int y) {
    // ImageMagick cuts out the single pixel and prints it as text. The path stands in single
    // quotes, so it must not contain one itself. Error output is dropped, and a failed conversion
    // shows up as an empty result that matches no colour.
    const std::string command = "convert '" + png + "' -crop 1x1+" + std::to_string(x) + "+" +
                                std::to_string(y) + " -depth 8 txt:- 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    pclose(pipe);
    // The first line of this text format is a header that itself starts with '#', so the search
    // begins at the first newline. The seven characters taken are '#' and six hex digits, as in
    // "#EAF7EF".
    const std::size_t hash = out.find('#', out.find('\n'));
    return hash == std::string::npos ? "" : out.substr(hash, 7);
}

std::string lower(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF, which a plain char can hold.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST_F(MainWindowTest, LayoutAtStartWithNoRows) {
    // A configuration without rows gets one default row; the table is emptied afterwards.
    build(doc(Json::array()));
    // The rows are removed from the state behind the view, so the table must be refreshed before
    // it is read.
    set_rows(app->steps().state()->devices, {});
    app->steps()._refresh_table();
    EXPECT_TRUE(table_ids().empty());
    EXPECT_THAT(window->action_keys(), ElementsAre("edit", "delete", "copy", "paste", "pair"));

    std::vector<std::string> captions;
    for (const std::string& child :
         tk().split_list(tk().call_obj({"pack", "slaves", window->toolbar()}))) {
        // A ttk separator has no -text option and asking for it would raise a Tcl error, so it is
        // written as "|" in the list of captions.
        captions.push_back(tk().call({"winfo", "class", child}) == "TSeparator"
                               ? "|"
                               : tk().call({child, "cget", "-text"}));
    }
    EXPECT_THAT(captions, ElementsAre("Добавить", "Свойства", "Удалить", "Копировать", "Вставить",
                                      "COM-пара", "|", "About"));

    const std::vector<std::string> columns =
        tk().split_list(tk().call_obj({window->tree(), "cget", "-columns"}));
    EXPECT_THAT(columns, ElementsAre("enabled", "name", "user_com", "com_pair", "host", "tcp_port",
                                     "line", "state", "traffic"));
    // What one column should look like; `width` is a lower bound and `stretch` tells whether the
    // column takes up spare room.
    struct Expect {
        const char* heading;
        int width;
        bool stretch;
    };
    // Entry i is compared with columns[i], so the entries must keep the column order checked
    // above.
    const Expect expected[] = {
        {"Вкл", 38, false},       {"Название", 120, false}, {"COM программы", 110, false},
        {"COM-пара", 145, false}, {"WT32 IP", 125, false},  {"TCP", 50, false},
        {"Линия", 90, false},     {"Статус", 125, false},   {"RX/TX", 150, true}};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(columns[i]);
        EXPECT_EQ(tk().call({window->tree(), "heading", columns[i], "-text"}), expected[i].heading);
        // At least the width drawn for the Windows face; wider where the fonts here need it.
        const int minimum = tk().call_int({window->tree(), "column", columns[i], "-minwidth"});
        EXPECT_GE(minimum, expected[i].width);
        // A fixed column must sit exactly at its minimum width. The stretching RX/TX column is
        // left out, because its width depends on the room the window leaves.
        if (!expected[i].stretch) {
            EXPECT_EQ(tk().call_int({window->tree(), "column", columns[i], "-width"}), minimum);
        }
        EXPECT_EQ(tk().call({window->tree(), "column", columns[i], "-stretch"}),
                  expected[i].stretch ? "1" : "0");
    }

    EXPECT_EQ(window->total_badge(), "Всего: 0");
    EXPECT_EQ(window->online_badge(), "Подключено: 0");
    EXPECT_EQ(window->offline_badge(), "Отключено: 0");
    EXPECT_EQ(window->status_text(), "Портов: 0 | подключено: 0 | отключено: 0");
    EXPECT_EQ(tk().call({window->log_toggle_btn(), "cget", "-text"}), "Показать журнал");
    EXPECT_EQ(tk().call({"winfo", "ismapped", window->log_frame()}), "0");
    EXPECT_EQ(tk().call({"wm", "minsize", "."}), "980 560");
    EXPECT_EQ(tk().call({"winfo", "width", "."}), "1180");
    EXPECT_EQ(tk().call({"winfo", "height", "."}), "650");
    EXPECT_TRUE(window->has_header_icon());

    // The empty table: the four row buttons are off, adding and About stay usable.
    for (const char* key : {"edit", "delete", "copy", "pair"}) {
        EXPECT_FALSE(enabled(key)) << key;
    }
    EXPECT_FALSE(enabled("paste"));
    // The add button is not among action_keys(), so it is reached as the first widget packed in
    // the toolbar. Its press has to arrive at the recorder even though the table is empty.
    tk().call({tk().split_list(tk().call_obj({"pack", "slaves", window->toolbar()}))[0], "invoke"});
    EXPECT_THAT(commands->calls, ElementsAre("add_port"));
}

TEST_F(MainWindowTest, HeaderIconMissingOrBrokenLeavesConstructionGoing) {
    const auto broken = dir.path() / "broken.png";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the window tries to load it. The two paths cover a file that does not exist and one that
    // exists but cannot be decoded.
    std::ofstream(broken) << "not a picture";
    for (const std::string& icon : {(dir.path() / "missing.png").string(), broken.string()}) {
        SCOPED_TRACE(icon);
        app.reset();
        window.reset();
        // Both rounds run in one interpreter, and Tk refuses to create a widget under a path that
        // is already in use. The old children of "." therefore go before build() makes the same
        // widgets again.
        for (const std::string& child :
             tk().split_list(tk().call_obj({"winfo", "children", "."}))) {
            tk().call({"destroy", child});
        }
        build(doc(Json::array({stored_row(row_id('a'), "Пресс", "127.0.0.2")})), icon);
        EXPECT_FALSE(window->has_header_icon());
        // The row proves that construction went on past the icon to a filled table.
        EXPECT_EQ(table_ids().size(), 1u);
    }
}

TEST_F(MainWindowTest, RowsShowTheirStatesColoursAndCountsAndScrollbarsHideWhileTheyFit) {
    build(doc(Json::array({
        stored_row(row_id('a'), "Пресс", "127.0.0.2", "COM20", "COM21"),
        stored_row(row_id('b'), "Печь", "127.0.0.3", "COM22", "COM23"),
        stored_row(row_id('c'), "Склад", "127.0.0.4", "COM24", "COM25", false),
        stored_row(row_id('d'), "Дубль 1", "127.0.0.5", "COM26", "COM27"),
        stored_row(row_id('e'), "Дубль 2", "127.0.0.5", "COM28", "COM29"),
        stored_row(row_id('f'), "Насос", "127.0.0.6", "COM30", "COM31"),
        stored_row(row_id('g'), "{[exit 3]} $env(HOME) \"q\"", "127.0.0.7", "", ""),
    })));
    // Row 'a' is the one row made online; it has to happen before the refresh that the checks
    // below read.
    make_online(row_id('a'));
    app->steps()._refresh_table();
    tk().update();

    EXPECT_THAT(table_ids(), ElementsAre(row_id('a'), row_id('b'), row_id('c'), row_id('d'),
                                         row_id('e'), row_id('f'), row_id('g')));
    // The expected cells and the colour tag of one row, looked up by the letter given to row_id().
    struct Case {
        char id;
        const char* enabled;
        const char* state;
        const char* tag;
    };
    // Rows 'd' and 'e' show "Нет" although they were not stored as disabled: the shared address
    // alone turns the column off. They still carry the "offline" tag, unlike 'c', whose tag is
    // "disabled".
    const Case cases[] = {
        {'a', "Да", "Подключено", "online"},          {'b', "Да", "Отключено", "offline"},
        {'c', "Нет", "Отключено", "disabled"},        {'d', "Нет", "Дублирующий IP", "offline"},
        {'e', "Нет", "Дублирующий IP", "offline"},    {'f', "Да", "COM-пара не создана", "offline"},
        {'g', "Да", "COM-пара не задана", "offline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::vector<std::string> values = item_values(row_id(c.id));
        // Fatal on purpose: the indexes 0 and 7 below would read outside a shorter list.
        ASSERT_EQ(values.size(), 9u);
        EXPECT_EQ(values[0], c.enabled);
        EXPECT_EQ(values[7], c.state);
        EXPECT_EQ(item_tag(row_id(c.id)), c.tag);
    }
    EXPECT_EQ(item_values(row_id('b'))[8], "C 0/0 T 0/0");
    EXPECT_EQ(item_values(row_id('b'))[6], "9600 8N1");
    // Outside text is shown as written (shortened to its column) and runs nothing.
    const std::string outside = "{[exit 3]} $env(HOME) \"q\"";
    const std::string shown = item_values(row_id('g'))[1];
    ASSERT_TRUE(shown == outside || shown.ends_with("…")) << shown;
    // Cuts the three UTF-8 bytes of "…" off and expects the rest to be a prefix of the original.
    // If the name was shown whole, the cut removes its last three bytes, "q" with its quotes, and
    // what remains is still a prefix.
    EXPECT_TRUE(outside.starts_with(shown.substr(0, shown.size() - std::string("…").size())));

    EXPECT_EQ(window->total_badge(), "Всего: 7");
    EXPECT_EQ(window->online_badge(), "Подключено: 1");
    // Disabled, duplicate and pairless rows all count as disconnected, so seven rows with one
    // online leave six.
    EXPECT_EQ(window->offline_badge(), "Отключено: 6");
    EXPECT_EQ(window->status_text(), "Портов: 7 | подключено: 1 | отключено: 6");
    // Seven rows fit in the window at its starting size, so neither scrollbar has a reason to
    // show.
    EXPECT_FALSE(window->table_scroll_y().is_visible());
    EXPECT_FALSE(window->table_scroll_x().is_visible());

    // The tag colours reach the screen: the theme's state map does not cover them.
    const std::string png = test::screenshot(tk(), ".", "main_window");
    // winfo gives screen positions while the picture starts at the window's corner, so the
    // difference is needed. With the tree at 120 and the window at 100 on the screen, the tree
    // starts at pixel 20 of the picture.
    const int tree_x =
        tk().call_int({"winfo", "rootx", window->tree()}) - tk().call_int({"winfo", "rootx", "."});
    const int tree_y =
        tk().call_int({"winfo", "rooty", window->tree()}) - tk().call_int({"winfo", "rooty", "."});
    const int width = tk().call_int({"winfo", "width", window->tree()});
    for (const auto& [id, colour] :
         {std::pair{'a', "#eaf7ef"}, std::pair{'b', "#fdecee"}, std::pair{'c', "#f1f3f5"}}) {
        // bbox gives x, y, width and height relative to the tree, or an empty string for a row out
        // of view, which the size check turns into a clear failure.
        const std::vector<std::string> box =
            tk().split_list(tk().call_obj({window->tree(), "bbox", row_id(id)}));
        ASSERT_EQ(box.size(), 4u);
        // The middle of the row: a box with y 30 and height 24 is sampled 42 pixels below the top
        // of the tree.
        const int y = tree_y + std::stoi(box[1]) + std::stoi(box[3]) / 2;
        // The sample lies 8 pixels inside the tree's right edge, in the stretching last column.
        // The converter may print hex digits in upper case, so the colour is lowered before the
        // comparison.
        EXPECT_EQ(lower(pixel(png, tree_x + width - 8, y)), colour) << id;
    }
}

// At the smallest size the window allows, also once the counts have grown to three digits, the
// whole subtitle is shown and the badges stand beside it, not over it.
TEST_F(MainWindowTest, HeaderKeepsTheWholeSubtitleBesideTheBadgesAtTheMinimumSize) {
    build(doc(Json::array({stored_row(row_id('a'), "Пресс", "127.0.0.2", "COM20", "COM21")})));
    const std::string header = ".root.header";
    const std::string subtitle = header + ".subtitle";
    EXPECT_EQ(tk().call({subtitle, "cget", "-text"}),
              "Управление виртуальными COM-парами и прозрачными TCP↔RS485 мостами");
    // Compares the size each widget got with the size it asks for; a smaller one would mean cut
    // text. The lambda reads Tk anew at each call, so the same checks serve after every change of
    // size or badge text.
    auto expect_readable = [&] {
        EXPECT_GE(tk().call_int({"winfo", "width", subtitle}),
                  tk().call_int({"winfo", "reqwidth", subtitle}));
        EXPECT_GE(tk().call_int({"winfo", "height", subtitle}),
                  tk().call_int({"winfo", "reqheight", subtitle}));
        const int right = tk().call_int({"winfo", "rootx", subtitle}) +
                          tk().call_int({"winfo", "width", subtitle});
        for (const char* badge : {"total", "online", "offline"}) {
            const std::string path = header + ".badges." + badge;
            SCOPED_TRACE(path);
            // A badge may start at the subtitle's right edge but not before it: with a subtitle
            // from 100 to 500, a badge at 499 fails and one at 500 passes.
            EXPECT_GE(tk().call_int({"winfo", "rootx", path}), right);
            // Each badge shows its whole text, inside the window.
            EXPECT_GE(tk().call_int({"winfo", "width", path}),
                      tk().call_int({"winfo", "reqwidth", path}));
            EXPECT_LE(
                tk().call_int({"winfo", "rootx", path}) + tk().call_int({"winfo", "width", path}),
                tk().call_int({"winfo", "rootx", "."}) + tk().call_int({"winfo", "width", "."}));
        }
    };
    for (const char* size : {"1180x650", "980x560"}) {
        SCOPED_TRACE(size);
        // Goes back to one-digit counts, so the second size also starts from short badges and not
        // from those of the round before.
        window->set_badges("Всего: 1", "Подключено: 0", "Отключено: 1");
        tk().call({"wm", "geometry", ".", size});
        // Tk lays widgets out when idle, so without this the checks would measure the old
        // geometry.
        tk().update();
        expect_readable();
        window->set_badges("Всего: 100", "Подключено: 100", "Отключено: 100");
        tk().update();
        expect_readable();
    }
    // Confirms that the window really took the smallest width; otherwise the last round would have
    // checked a wider layout.
    EXPECT_EQ(tk().call({"winfo", "width", "."}), "980");
    test::screenshot(tk(), ".", "main_window_minimum_size");
}

TEST_F(MainWindowTest, RowsUpdateInPlaceKeepTheirPlaceAndTheSelection) {
    build(doc(Json::array({stored_row(row_id('a'), "A", "127.0.0.2", "COM20", "COM21"),
                           stored_row(row_id('b'), "B", "127.0.0.3", "COM22", "COM23")})));
    tk().call({window->tree(), "selection", "set", row_id('b')});
    tk().update();
    {
        std::vector<PortConfig> rows = row_values(app->steps().state()->devices);
        // The stored order becomes B, A, so rows[0] is now B and gets the new name. The table must
        // still list A before B: a refresh rewrites known items where they stand and does not
        // reorder them.
        std::reverse(rows.begin(), rows.end());
        rows[0].name = "B2";
        set_rows(app->steps().state()->devices, rows);
    }
    app->steps()._refresh_table();
    EXPECT_THAT(table_ids(), ElementsAre(row_id('a'), row_id('b')));
    EXPECT_EQ(item_values(row_id('b'))[1], "B2");
    EXPECT_THAT(window->selection(), ElementsAre(row_id('b')));

    {
        // Starts from B2, A. A copy of B2 with its own id and address goes to the front, giving C,
        // B2, A, and erasing index 2 drops A, which leaves C, B2.
        std::vector<PortConfig> rows = row_values(app->steps().state()->devices);
        PortConfig row = rows[0];
        row.id = row_id('c');
        row.host = "127.0.0.4";
        rows.insert(rows.begin(), row);
        rows.erase(rows.begin() + 2);  // "A"
        set_rows(app->steps().state()->devices, rows);
    }
    app->steps()._refresh_table();
    // C comes last although it is first in the stored rows: a new item is appended after those
    // already shown. B keeps its item, and with it the selection.
    EXPECT_THAT(table_ids(), ElementsAre(row_id('b'), row_id('c')));
    EXPECT_THAT(window->selection(), ElementsAre(row_id('b')));
}

// A row that adding or pasting appends comes last, below the view of a long table: selecting it
// scrolls it into the view, whole, so the user sees what was made.
TEST_F(MainWindowTest, ASelectedNewRowBelowTheViewIsScrolledIntoIt) {
    Json rows = Json::array();
    std::vector<std::string> ids;
    for (int i = 0; i < 40; ++i) {
        ids.push_back(std::string(30, 'r') + (i < 10 ? "0" : "") + std::to_string(i));
        rows.push_back(stored_row(
            ids.back(), "Насос " + std::to_string(i), "127.0.1." + std::to_string(10 + i),
            "COM" + std::to_string(20 + 2 * i), "COM" + std::to_string(21 + 2 * i)));
    }
    build(doc(rows));
    tk().update();
    const std::string tree = window->tree();
    ASSERT_EQ(table_ids().size(), 40u);
    // An empty bbox means the item is not displayed. Without this precondition the test would pass
    // even if select_row() did not scroll.
    ASSERT_EQ(tk().call({tree, "bbox", ids.back()}), "") << "the last row starts out of view";

    window->select_row(ids.back());
    tk().update();
    EXPECT_THAT(window->selection(), ElementsAre(ids.back()));
    const std::vector<std::string> box = tk().split_list(tk().call_obj({tree, "bbox", ids.back()}));
    ASSERT_EQ(box.size(), 4u) << "the selected row is out of view";
    // bbox also answers for a row that is partly cut off, so the row's lower edge is compared with
    // the height of the tree to be sure that all of it shows.
    EXPECT_LE(std::stoi(box[1]) + std::stoi(box[3]), tk().call_int({"winfo", "height", tree}));
    test::screenshot(tk(), ".", "main_window_new_row_in_view");
}

// Refreshes come several times a second; a row, a row button or a header text that did not
// change costs no Tk call, and a changed row costs one.
TEST_F(MainWindowTest, OnlyChangesReachTk) {
    build(doc(Json::array({stored_row(row_id('a'), "A", "127.0.0.2", "COM20", "COM21"),
                           stored_row(row_id('b'), "B", "127.0.0.3", "COM22", "COM23")})));
    make_online(row_id('b'));
    // Brings the online state to the table before tracing starts, so this expected change is not
    // counted below.
    app->steps()._refresh_table();
    std::vector<std::string> seen;
    // Tcl hands an execution trace the full command text first and the operation after it, so
    // args[0] is the widget call as it was made. The handler holds `seen` by reference, which is
    // why that is declared first.
    tk::Command count = tk().command([&](const tk::Args& args) {
        if (!args.empty()) {
            seen.push_back(args[0]);
        }
    });
    std::vector<std::string> watched = {window->tree()};
    for (const std::string& key : window->action_keys()) {
        watched.push_back(window->action_button(key));
    }
    for (const std::string& path : watched) {
        tk().call({"trace", "add", "execution", path, "enter", count.name()});
    }
    // Reduces the traced calls to those that can alter an item or a button, written as subcommand
    // and first argument, and empties the record for the next step. Queries such as "selection" or
    // "instate" drop out. "item" is also used for reading, so the test must call this before it
    // uses item_values().
    const auto changes = [&] {
        std::vector<std::string> out;
        for (const std::string& call : seen) {
            const std::vector<std::string> words = tk().split_list(tk::Obj(call));
            if (words.size() > 1 && (words[1] == "item" || words[1] == "insert" ||
                                     words[1] == "delete" || words[1] == "configure")) {
                out.push_back(words[1] + " " + (words.size() > 2 ? words[2] : ""));
            }
        }
        seen.clear();
        return out;
    };

    app->steps()._refresh_table();
    app->steps()._refresh_table();
    // Two refreshes in a row with unchanged data must leave no trace at all.
    EXPECT_THAT(changes(), ElementsAre());
    EXPECT_EQ(window->total_badge(), "Всего: 2");
    EXPECT_EQ(window->online_badge(), "Подключено: 1");

    change_row(app->steps().state()->devices, 0, [&](PortConfig& row) { row.name = "A2"; });
    app->steps()._refresh_table();
    // One call carries the whole change of row 'a', and row 'b' is not written again.
    EXPECT_THAT(changes(), ElementsAre("item " + row_id('a')));
    EXPECT_EQ(item_values(row_id('a'))[1], "A2");
    EXPECT_EQ(item_values(row_id('b'))[1], "B");
}

TEST_F(MainWindowTest, SelectionDrivesTheRowButtonsAndAClickBelowTheRowsClearsIt) {
    // The fakes know COM20 and COM21 but not COM30 and COM31, so 'a' has an existing pair and 'b'
    // still lacks one. That difference decides the pair button below.
    build(doc(Json::array({stored_row(row_id('a'), "A", "127.0.0.2", "COM20", "COM21"),
                           stored_row(row_id('b'), "B", "127.0.0.3", "COM30", "COM31")})));
    const std::string tree = window->tree();
    tk().call({tree, "selection", "set", tk::Obj::list({row_id('a'), row_id('b')})});
    // ttk announces a changed selection through a queued event, so the buttons are read after the
    // event loop has run.
    tk().update();
    EXPECT_TRUE(enabled("delete"));
    // With two rows selected, just deletion makes sense for both; the other three work on a single
    // row and stay off.
    for (const char* key : {"edit", "copy", "pair"}) {
        EXPECT_FALSE(enabled(key)) << key;
    }

    tk().call({tree, "selection", "set", row_id('a')});
    tk().update();
    EXPECT_TRUE(enabled("edit"));
    EXPECT_TRUE(enabled("copy"));
    EXPECT_FALSE(enabled("pair"));  // its pair exists
    tk().call({tree, "selection", "set", row_id('b')});
    tk().update();
    EXPECT_TRUE(enabled("pair"));

    // A click on a heading changes nothing.
    tk().call({"event", "generate", tree, "<Button-1>", "-x", 60, "-y", 8});
    tk().call({"event", "generate", tree, "<ButtonRelease-1>", "-x", 60, "-y", 8});
    tk().update();
    EXPECT_THAT(window->selection(), ElementsAre(row_id('b')));

    // A click below the last row clears selection and focus.
    tk().call({tree, "focus", row_id('b')});
    // Two rows leave most of the tree empty, so a point 10 pixels above its bottom edge lies below
    // both.
    const int below = tk().call_int({"winfo", "height", tree}) - 10;
    tk().call({"event", "generate", tree, "<Button-1>", "-x", 60, "-y", below});
    tk().call({"event", "generate", tree, "<ButtonRelease-1>", "-x", 60, "-y", below});
    tk().update();
    EXPECT_TRUE(window->selection().empty());
    EXPECT_EQ(window->focused(), "");
    for (const char* key : {"edit", "delete", "copy", "pair"}) {
        EXPECT_FALSE(enabled(key)) << key;
    }
}

TEST_F(MainWindowTest, CopyAndPasteKeysActOnlyWhileTheTableHasTheFocus) {
    build(doc(Json::array({stored_row(row_id('a'), "A", "127.0.0.2", "COM20", "COM21")})));
    const std::string tree = window->tree();
    tk().call({tree, "selection", "set", row_id('a')});
    app->toggle_log_panel();  // a second widget that takes the keys
    tk().call({"focus", "-force", tree});
    tk().update();
    // Tk tells "c" and "C" apart as keysyms, and Shift or Caps Lock produces the capital, so both
    // forms need their binding. Four keys must give exactly two copies and two pastes.
    for (const char* key : {"<Control-c>", "<Control-C>", "<Control-v>", "<Control-V>"}) {
        tk().call({"event", "generate", tree, key});
    }
    tk().update();
    EXPECT_THAT(commands->calls, ElementsAre("copy_selected_port", "copy_selected_port",
                                             "paste_copied_port", "paste_copied_port"));
    // Emptied so that the check after the next keys sees just what the log panel's focus let
    // through.
    commands->calls.clear();
    tk().call({"focus", "-force", window->log_text()});
    tk().update();
    tk().call({"event", "generate", window->log_text(), "<Control-c>"});
    tk().call({"event", "generate", window->log_text(), "<Control-v>"});
    tk().update();
    EXPECT_TRUE(commands->calls.empty());

    // The double click edits; the status bar's buttons reach their commands.
    for (int i = 0; i < 2; ++i) {
        // Two quick clicks at one spot are joined by Tk into a double click. The point has to lie
        // on the row, below the heading, and the pair must call the edit command once and not once
        // per click.
        tk().call({"event", "generate", tree, "<ButtonPress-1>", "-x", 60, "-y", 50});
        tk().call({"event", "generate", tree, "<ButtonRelease-1>", "-x", 60, "-y", 50});
    }
    tk().update();
    EXPECT_THAT(commands->calls, ElementsAre("edit_selected_port"));
}

// The clipboard is read for the paste button every few hundred milliseconds: a text far larger
// than any copied row is refused without being taken whole, a copied row still reads.
TEST_F(MainWindowTest, HostileHugeClipboardTextIsNotRead) {
    build(doc(Json::array()));
    // The text has the form of a copied row with a 4 MiB name, so its size and not its format is
    // the reason for the refusal.
    const std::string huge = R"({"format":"PORTOLAN_PORT_V1","port":{"name":")" +
                             std::string(4 * 1024 * 1024, 'x') + "\"}}";
    window->set_clipboard_text(huge);
    EXPECT_EQ(window->clipboard_text(), std::nullopt);
    const std::string row = R"({"format":"PORTOLAN_PORT_V1","port":{"name":"Пресс"}})";
    window->set_clipboard_text(row);
    EXPECT_EQ(window->clipboard_text(), row);
    // Checks the limit from both sides: exactly CLIPBOARD_TEXT_MAX_BYTES bytes are returned, one
    // more gives nullopt. The text is no copied row, which shows that clipboard_text() judges the
    // size and leaves the content to its caller.
    const std::string largest(CLIPBOARD_TEXT_MAX_BYTES, 'y');
    window->set_clipboard_text(largest);
    EXPECT_EQ(window->clipboard_text(), largest);
    window->set_clipboard_text(largest + "y");
    EXPECT_EQ(window->clipboard_text(), std::nullopt);
}

// The log panel is an editable text: its cap counts the lines the widget holds, so lines a user
// deleted by hand are not counted again, and a panel emptied by hand shows the lines that follow.
TEST_F(MainWindowTest, LogPanelCapCountsTheLinesTheWidgetHolds) {
    build(doc(Json::array()));
    const std::size_t cap = MultiPortApp::LOG_PANEL_MAX_LINES;
    // Fills the panel to one line over the cap. With one line already there, i runs from 1 to 5000
    // and makes 5001 lines, so the oldest is dropped and "строка 5000" is the last.
    for (std::size_t i = log_texts().size(); i <= cap; ++i) {
        app->steps().log("строка " + std::to_string(i));
    }
    std::vector<std::string> lines = log_texts();
    ASSERT_EQ(lines.size(), cap);
    EXPECT_EQ(lines.back(), "строка 5000");

    tk().call({window->log_text(), "delete", "1.0", "11.0"});  // ten lines
    for (int i = 1; i <= 10; ++i) {
        app->steps().log("ещё " + std::to_string(i));
    }
    // Taken from the earlier snapshot before `lines` is read again. It must now be the first line;
    // a count that still included the deleted ten would have dropped ten more.
    const std::string eleventh = lines[10];
    lines = log_texts();
    ASSERT_EQ(lines.size(), cap);
    EXPECT_EQ(lines.front(), eleventh);
    EXPECT_EQ(lines.back(), "ещё 10");

    // An emptied widget must start again from nothing: the two entries that follow both stay, and
    // no old line returns.
    tk().call({window->log_text(), "delete", "1.0", "end"});
    app->steps().log("после очистки");
    app->steps().log("и дальше");
    EXPECT_THAT(log_texts(), ElementsAre("после очистки", "и дальше"));
}

}  // namespace
}  // namespace portolan::testing
