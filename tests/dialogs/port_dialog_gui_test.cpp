// The port dialog in a real Tk: its widget tree, the ways it closes, Return from every field,
// a refused Apply, tooltips, placement over its parent, the COM chooser driving the internal COM,
// the grab of a dialog opened while a mouse button is down, and the parent's timers running
// while it waits.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/constants.h"
#include "tests/dialogs/x_button.h"
#include "tests/gui/harness.h"
#include "ui/dialogs/port_dialog.h"
#include "ui/tk/fonts.h"
#include "ui/tk/theme.h"

namespace portolan::test {
namespace {

using namespace std::chrono_literals;

// The pair tool's peers of COM20/21, COM22/23 and COM24/25.
Json three_pairs() {
    // Each pair is listed in both directions, so the peer can be looked up from either side.
    return Json{{"COM20", "COM21"}, {"COM21", "COM20"}, {"COM22", "COM23"},
                {"COM23", "COM22"}, {"COM24", "COM25"}, {"COM25", "COM24"}};
}

// A machine with a physical port, a USB adapter, the edited row's pair, a pair of another row and
// a free pair.
PortDialogComState inventory(const Json& row) {
    // COM1 and COM3 are in the port list but in neither the pair map nor the list of COM20, COM22
    // and COM24. The refused Apply test needs such a port for its COM3 message.
    return make_port_dialog_com_state(
        row, Json::array({"COM1", "COM3", "COM20", "COM21", "COM22", "COM23", "COM24", "COM25"}),
        Json{{"COM1", "Communications Port"},
             {"COM3", "USB-SERIAL CH340"},
             {"COM20", "com0com - serial port emulator"},
             {"COM21", "com0com - serial port emulator"}},
        Json::array({"COM22", "COM23"}),
        Json{{"COM22", "используется: Насосная 2"}, {"COM23", "используется: Насосная 2"}},
        Json::array({"COM20", "COM22", "COM24"}), three_pairs());
}

// Gives a fresh object at each call, so a test can change its copy without touching the others.
// The names and the password hold Cyrillic text, which takes every check through non-ASCII values.
Json edited_row() {
    return Json{{"id", "4f1c"},
                {"name", "Котельная 1"},
                {"enabled", true},
                {"host", "127.0.0.21"},
                {"web_password", "секрет"},
                {"tcp_port", 4001},
                {"user_com", "COM20"},
                {"bridge_com", "COM21"},
                {"baud", 9600},
                {"data_bits", 8},
                {"parity", "N"},
                {"stop_bits", 1},
                {"idle_timeout_sec", 300},
                {"auto_start_bridge", false}};
}

// Holds one dialog at a time for the tests that open it without waiting. The PortDialog object
// outlives its Tk window, which is why result() and var() can still be read after the window has
// closed.
class PortDialogTest : public TkTest {
  protected:
    // The base class goes first because the theme and the geometry need its interpreter. The fixed
    // main window gives the placement and mouse tests a known area to work in.
    void SetUp() override {
        TkTest::SetUp();
        tk::use_theme(tk(), UI_THEME);
        tk().call({"wm", "geometry", ".", "1000x760+20+20"});
        tk().update();
    }
    // A failed assertion can leave the dialog on screen, so its window is destroyed here. This
    // happens before the base TearDown(), since it still needs the interpreter.
    void TearDown() override {
        if (dialog && tk().exists(dialog->path())) {
            tk().call({"destroy", dialog->path()});
        }
        dialog.reset();
        TkTest::TearDown();
    }
    // The same row feeds both the dialog and its COM state, so the row's own pair is known to
    // both. The wait and the update let the window show and settle before a test measures it or
    // sends events. A failed ASSERT here leaves only this helper, not the calling test.
    void open(const char* title = "Свойства порта", const Json& row = edited_row()) {
        dialog = PortDialog::open(tk(), ".", title, normalize_port_config(row), inventory(row));
        ASSERT_TRUE(wait_until([&] { return viewable(dialog->path()); }));
        tk().update();
    }
    bool viewable(const std::string& w) { return tk().call({"winfo", "viewable", w}) == "1"; }
    bool is_open() { return tk().exists(dialog->path()); }
    std::string cget(const std::string& w, const char* option) {
        return tk().call({w, "cget", option});
    }
    std::string grid(const std::string& w, const char* option) {
        return tk().call({"dict", "get", tk().call_obj({"grid", "info", w}), option});
    }
    // Answers the next error box with OK and returns its text.
    std::string expect_error_box(const std::function<void()>& action) {
        std::string text;
        // The poll is set up before the action starts, because the action does not come back until
        // the box is answered. It has to run from the event loop of the open box.
        keep_trying([&] {
            const std::string box = find_window(tk(), "Dialog");
            // A box that exists but is not shown yet is left alone, and the next try looks again.
            if (box.empty() || !viewable(box)) {
                return false;
            }
            // The text is read before OK is pressed, since pressing it takes the box away.
            text = tk().call({box + ".msg", "cget", "-text"});
            EXPECT_EQ(tk().call({"wm", "title", box}), "Portolan");
            tk().call({box + ".ok", "invoke"});
            return true;
        });
        action();
        return text;
    }
    // Sets the field's variable and sends no key events. Whatever follows that variable still
    // reacts: typing COM255 this way changes the internal COM too.
    void type(const std::string& key, const std::string& text) { dialog->var(key).set(text); }

    std::shared_ptr<PortDialog> dialog;
};

TEST_F(PortDialogTest, EditDialogShowsTheRowInItsGroups) {
    open();
    const std::string top = dialog->path();
    EXPECT_EQ(tk().call({"wm", "title", top}), "Свойства порта");
    EXPECT_EQ(tk().call({"wm", "resizable", top}), "0 0");
    EXPECT_EQ(tk().call({"wm", "transient", top}), ".");
    EXPECT_EQ(tk().call({"winfo", "class", top}), "Toplevel");

    const std::string root = top + ".root";
    EXPECT_EQ(cget(root + ".header.title", "-text"), "Свойства порта");
    // The title's face is one this system has, named by the project.
    const std::string title_font = cget(root + ".header.title", "-font");
    EXPECT_EQ(title_font, DIALOG_TITLE_FONT.name);
    // The configured family is what the project asked for, and the actual one is what Tk found on
    // this system. Checking both shows a silent fallback to another face.
    EXPECT_EQ(tk().call({"font", "configure", title_font, "-family"}), UI_FONT_FAMILY);
    EXPECT_EQ(tk().call({"font", "actual", title_font, "-family"}), "DejaVu Sans");
    EXPECT_EQ(tk().call_int({"font", "actual", title_font, "-size"}), 16);
    EXPECT_EQ(tk().call({"font", "actual", title_font, "-weight"}), "bold");
    EXPECT_EQ(cget(root + ".header.subtitle", "-text"),
              "Настройте устройство, виртуальную COM-пару и параметры линии.");
    EXPECT_EQ(cget(root + ".header.enabled", "-style"),
              tk::style_name("success round toggle", "TCheckbutton"));
    struct Group {
        std::string path;
        const char* text;
        const char* row;
        const char* style;
    };
    const Group groups[] = {
        {dialog->device_group_frame(), "Устройство WT32", "1", "primary"},
        {dialog->com_group_frame(), "COM-пара", "2", "primary"},
        {dialog->line_group_frame(), "Параметры линии", "3", "primary"},
        {dialog->hint_group_frame(), "Как это работает", "4", "info"},
    };
    for (const Group& g : groups) {
        EXPECT_EQ(cget(g.path, "-text"), g.text);
        EXPECT_EQ(grid(g.path, "-row"), g.row) << g.text;
        EXPECT_EQ(grid(g.path, "-sticky"), "ew") << g.text;
        EXPECT_EQ(cget(g.path, "-style"), tk::style_name(g.style, "TLabelframe"));
    }
    EXPECT_EQ(grid(root + ".buttons", "-sticky"), "e");
    EXPECT_EQ(cget(dialog->apply_button(), "-text"), "Применить");
    EXPECT_EQ(cget(dialog->cancel_button(), "-text"), "Отмена");

    // The row's values as loaded; the internal COM is the row's own.
    const std::pair<const char*, const char*> loaded[] = {
        {"name", "Котельная 1"}, {"enabled", "1"},      {"host", "127.0.0.21"},
        {"tcp_port", "4001"},    {"user_com", "COM20"}, {"bridge_com", "COM21"},
        {"baud", "9600"},        {"parity", "N"},       {"idle_timeout_sec", "300"},
    };
    // Tk variables hold text, so numbers are compared as strings and the true of "enabled" comes
    // back as "1".
    for (const auto& [key, value] : loaded) {
        EXPECT_EQ(dialog->var(key).get(), value) << key;
    }
    const std::string device = dialog->device_group_frame();
    EXPECT_EQ(cget(device + ".right.web_password", "-show"), "*");
    EXPECT_EQ(cget(device + ".left.name", "-show"), "");
    const std::string line = dialog->line_group_frame();
    EXPECT_EQ(tk().call({line + ".left.data_bits", "cget", "-values"}), "7 8");
    EXPECT_EQ(tk().call({line + ".left.parity", "cget", "-values"}), "N E O");
    EXPECT_EQ(tk().call({line + ".right.stop_bits", "cget", "-values"}), "1 2");
    // The normal state allows typed values besides the listed ones, so the list alone does not
    // limit what Apply gets to read.
    EXPECT_EQ(cget(line + ".right.stop_bits", "-state"), "normal");
    const std::string bridge = dialog->com_group_frame() + ".bridge_com_value";
    EXPECT_EQ(cget(bridge + ".value", "-relief"), "sunken");
    EXPECT_EQ(cget(bridge + ".marker", "-text"), "авто");
    EXPECT_EQ(dialog->user_com_menu()->display_var().get(),
              "COM20 - com0com - serial port emulator (текущий внешний COM, пара COM20 <-> COM21)");
    // No field takes the focus by itself.
    EXPECT_FALSE(tk().call({"focus"}).starts_with(top)) << tk().call({"focus"});
    screenshot(tk(), top, "port_dialog_edit");

    // Pressing Apply on the unchanged row gives its settings back as they were, every one.
    tk().call({dialog->apply_button(), "invoke"});
    EXPECT_FALSE(is_open());
    ASSERT_TRUE(dialog->result());
    // The comparison is with the normalized row because open() hands the dialog that form and not
    // the raw JSON.
    EXPECT_EQ(*dialog->result(), normalize_port_config(edited_row()).settings());
}

TEST_F(PortDialogTest, AddDialogProposesAFreePair) {
    Json row = edited_row();
    row["name"] = "WT32-3";
    row["host"] = "127.0.0.23";
    // COM26 and COM27 are neither among the ports nor in the pair map of inventory(), so the label
    // speaks of a pair that will be created.
    row["user_com"] = "COM26";
    row["bridge_com"] = "COM27";
    open("Добавить порт", row);
    EXPECT_EQ(dialog->var("bridge_com").get(), "COM27");
    EXPECT_EQ(dialog->user_com_menu()->display_var().get(),
              "COM26 (свободный, будет создана пара COM26 <-> COM27)");
    screenshot(tk(), dialog->path(), "port_dialog_add");

    // The chooser drives the internal COM: a free pair gives its peer, the row's own name its own.
    const std::string menu = dialog->user_com_menu()->menu();
    tk().call({dialog->user_com_menu()->drop_button(), "invoke"});
    ASSERT_TRUE(wait_until([&] { return tk().call({"winfo", "ismapped", menu}) == "1"; }));
    screenshot(tk(), menu, "port_dialog_com_chooser");
    // Unposting goes through Tk's own menu procedure, which also gives back the grab and the focus
    // taken when the menu was posted.
    tk().call({"tk::MenuUnpost", menu});
    const std::vector<ComMenuOption>& options = dialog->user_com_menu()->options();
    // Relies on menu entry i belonging to options()[i], so a choice can be made by COM name. A
    // name that is not offered invokes nothing and leaves the fields as they are.
    auto pick = [&](const std::string& value) {
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (options[i].value == value) {
                tk().call({menu, "invoke", static_cast<int>(i)});
            }
        }
    };
    pick("COM24");
    EXPECT_EQ(dialog->var("bridge_com").get(), "COM25");
    pick("COM1");  // greyed: nothing changes
    EXPECT_EQ(dialog->var("user_com").get(), "COM24");
    // COM30 is not on this machine, so its partner is simply the next number, COM31.
    pick("COM30");
    EXPECT_EQ(dialog->var("bridge_com").get(), "COM31");
    pick("COM26");
    EXPECT_EQ(dialog->var("bridge_com").get(), "COM27");
    // COM255 does not get COM256 as its partner. The choice falls back to COM2, the lowest number
    // that is not in the port list, as COM1 is there.
    type("user_com", "COM255");
    EXPECT_EQ(dialog->var("bridge_com").get(), "COM2");
}

// Other rows named at length and a port described at length: the chooser's menu stays well inside
// the screen, its long entries cut with "…", and an entry still chooses its COM name.
TEST_F(PortDialogTest, LongNamesAreCutInTheChooserMenuWhichStaysInsideTheScreen) {
    std::string latin;
    std::string cyrillic;
    // One text is a single run without a space, the other has wide letters in groups of eight.
    // Both have 128 characters, but the Cyrillic one takes 242 bytes: 114 letters of two bytes and
    // 14 spaces. The size check below therefore looks at the Latin one only.
    for (int i = 0; i < 128; ++i) {
        latin += static_cast<char>('a' + i % 26);
        cyrillic += i % 9 == 8 ? " " : "Щ";
    }
    ASSERT_EQ(latin.size(), 128u);
    const Json row = edited_row();
    // Long text goes to two different places: COM24 has a long description and a short note, while
    // COM22 and COM23 have long notes. The two ways of cutting checked below come from this.
    const PortDialogComState com = make_port_dialog_com_state(
        row, Json::array({"COM20", "COM21", "COM22", "COM23", "COM24", "COM25"}),
        Json{{"COM24", cyrillic}}, Json::array({"COM22", "COM23"}),
        Json{{"COM22", "используется: " + cyrillic}, {"COM23", "используется: " + latin}},
        Json::array({"COM20", "COM24"}), three_pairs());
    // Opens the dialog directly because open() would pass the ordinary inventory. The wait for the
    // window is repeated for the same reason.
    dialog = PortDialog::open(tk(), ".", "Свойства порта", normalize_port_config(row), com);
    ASSERT_TRUE(wait_until([&] { return viewable(dialog->path()); }));
    ComPortMenu& chooser = *dialog->user_com_menu();
    const std::string menu = chooser.menu();
    tk().call({chooser.drop_button(), "invoke"});
    ASSERT_TRUE(wait_until([&] { return tk().call({"winfo", "ismapped", menu}) == "1"; }));
    screenshot(tk(), menu, "port_dialog_com_chooser_long_names");
    const int screen = tk().call_int({"winfo", "screenwidth", menu});
    // The wanted width may take at most two thirds of the screen, 800 pixels on one of 1200. The
    // next check looks at the real right edge, as a narrow menu could still be posted too far to
    // the right.
    EXPECT_LE(tk().call_int({"winfo", "reqwidth", menu}), screen * 2 / 3);
    EXPECT_LE(tk().call_int({"winfo", "rootx", menu}) + tk().call_int({"winfo", "width", menu}),
              screen);
    tk().call({"tk::MenuUnpost", menu});

    const std::vector<ComMenuOption>& options = chooser.options();
    int cut = 0;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const std::string label = *options[i].label;
        const std::string entry = tk().call({menu, "entrycget", static_cast<int>(i), "-label"});
        // The full label tells which entries needed cutting. The others must stand in the menu
        // unchanged.
        if (label.find(latin) != std::string::npos || label.find(cyrillic) != std::string::npos) {
            ++cut;
            // The description goes first: the note that tells a free pair from a used one stays
            // whole when it fits, else keeps its beginning beside the whole name.
            const std::string note = " (" + options[i].note + ")";
            // For COM22 the head is "COM22 (", 7 bytes. It must stay whole, because it carries the
            // name the user chooses by.
            const std::string head = options[i].value + " (";
            if (options[i].value == "COM24") {
                ASSERT_TRUE(entry.ends_with("…" + note)) << entry;
                // Lengths are in bytes, and "…" takes three in UTF-8. Taking off the note and
                // those three leaves the kept part, which must be the beginning of the full label.
                EXPECT_TRUE(label.starts_with(entry.substr(0, entry.size() - note.size() - 3)))
                    << entry;
            } else {
                ASSERT_TRUE(entry.starts_with(head) && entry.ends_with("…)")) << entry;
                // Takes the text between the head and the ending "…)", which is 3 + 1 = 4 bytes
                // long, and expects the beginning of the note. The assertion before it makes sure
                // that both ends are there to be taken off.
                EXPECT_TRUE(options[i].note.starts_with(
                    entry.substr(head.size(), entry.size() - head.size() - 4)))
                    << entry;
            }
        } else {
            EXPECT_EQ(entry, label);
        }
    }
    // The three are COM22, COM23 and COM24. The count keeps the test from passing when no label
    // was long enough to need a cut.
    EXPECT_EQ(cut, 3);
    // The cut entry of the free pair chooses its COM name and that pair's other side; the field
    // holds the whole label, shown within its width.
    std::string chosen_label;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].value == "COM24") {
            tk().call({menu, "invoke", static_cast<int>(i)});
            chosen_label = *options[i].label;
        }
    }
    EXPECT_EQ(dialog->var("user_com").get(), "COM24");
    EXPECT_EQ(dialog->var("bridge_com").get(), "COM25");
    EXPECT_EQ(chooser.display_var().get(), chosen_label);
    // Two variables are behind the field: display_var() keeps the whole label, and shown_var() has
    // the text cut to the width.
    EXPECT_TRUE(chooser.shown_var().get().ends_with("…"));
    tk().update();
    screenshot(tk(), dialog->path(), "port_dialog_long_names");
}

TEST_F(PortDialogTest, EscapeCancelAndCloseButtonGiveNoResult) {
    const std::function<void()> ways[] = {
        [this] {
            const std::string entry = dialog->line_group_frame() + ".left.baud";
            // Tk sends key events to the window with the focus, so the entry must have it first;
            // -force takes it even when the application is not active. Escape starts in a child
            // widget and must still close the whole dialog.
            tk().call({"focus", "-force", entry});
            tk().call({"event", "generate", entry, "<Escape>"});
        },
        [this] {
            tk().call({dialog->cancel_button(), "invoke"});
        },
        [this] {
            // Asked without a command, wm protocol returns the handler that is set. Running it
            // does what the window's close button does, with no window manager needed.
            const std::string script =
                tk().call({"wm", "protocol", dialog->path(), "WM_DELETE_WINDOW"});
            tk().call({script});
        },
    };
    for (const auto& close : ways) {
        open();
        // A refused Apply before does not change how it closes.
        type("tcp_port", "0");
        EXPECT_EQ(expect_error_box([&] { dialog->apply(); }),
                  "TCP порт должен быть в диапазоне 1...65535.");
        ASSERT_TRUE(is_open());
        close();
        EXPECT_TRUE(wait_until([&] { return !is_open(); }));
        EXPECT_FALSE(dialog->result());
    }
}

TEST_F(PortDialogTest, ReturnFromEveryFieldApplies) {
    // Each field by where it sits in a freshly opened dialog.
    const std::function<std::string()> fields[] = {
        [this] { return dialog->device_group_frame() + ".left.name"; },
        [this] { return dialog->device_group_frame() + ".left.host"; },
        [this] { return dialog->device_group_frame() + ".right.web_password"; },
        [this] { return dialog->device_group_frame() + ".right.tcp_port"; },
        [this] { return dialog->user_com_menu()->display_entry(); },
        [this] { return dialog->line_group_frame() + ".left.baud"; },
        [this] { return dialog->line_group_frame() + ".left.data_bits"; },
        [this] { return dialog->line_group_frame() + ".left.parity"; },
        [this] { return dialog->line_group_frame() + ".right.stop_bits"; },
        [this] { return dialog->line_group_frame() + ".right.idle_timeout_sec"; },
        [this] { return dialog->path() + ".root.header.enabled"; },
    };
    // Return closes the dialog, so each pass opens a new one, and the path is worked out only
    // after that. The check for a result tells an apply from a cancel, which would close the
    // window as well.
    for (const auto& where : fields) {
        open();
        const std::string field = where();
        tk().call({"focus", "-force", field});
        tk().update();
        tk().call({"event", "generate", field, "<Return>"});
        EXPECT_TRUE(wait_until([&] { return !is_open(); })) << field;
        EXPECT_TRUE(dialog->result()) << field;
    }
}

TEST_F(PortDialogTest, RefusedApplyKeepsTheFieldsAsTyped) {
    open();
    // Several fields are wrong at once, so each message shows which check comes first. The later
    // steps repair one fault at a time and expect the next message.
    type("name", "   ");
    type("baud", "96 00");
    type("parity", " e ");
    type("data_bits", "9");
    type("web_password", " с пробелами ");
    const std::string baud = dialog->line_group_frame() + ".left.baud";
    tk().call({"focus", "-force", baud});
    tk().update();
    // Reading comes first: the conversion text, not the empty name.
    EXPECT_EQ(expect_error_box([&] {
                  tk().call({"event", "generate", baud, "<Return>"});
              }),
              "expected floating-point number but got \"96 00\"");
    ASSERT_TRUE(is_open());
    EXPECT_EQ(dialog->var("baud").get(), "96 00");
    EXPECT_EQ(dialog->var("name").get(), "   ");

    // 9600.5 can be read as a number, so reading now succeeds and the blank name is reported. The
    // fraction is dropped in the end: the result at the bottom has 9600.
    type("baud", "9600.5");
    EXPECT_EQ(expect_error_box([&] {
                  tk().call({dialog->apply_button(), "invoke"});
              }),
              "Укажите название порта.");
    type("name", "Котельная 1");
    type("user_com", "COM3");  // a physical port; parity is wrong too, COM is judged first
    type("parity", "x");
    EXPECT_EQ(expect_error_box([&] {
                  tk().call({dialog->apply_button(), "invoke"});
              }),
              "COM3 уже существует в Windows, но не является пользовательской стороной "
              "com0com-пары. Физические COM-порты нельзя назначать как удаленный порт WT32.");
    EXPECT_EQ(dialog->var("user_com").get(), "COM3");
    EXPECT_FALSE(dialog->result());

    type("user_com", "COM20");
    // With the COM name repaired and this parity accepted, the 9 typed into data_bits at the start
    // is the first fault left. The field offers 7 and 8, but the check allows 5 to 8.
    type("parity", " e ");
    EXPECT_EQ(expect_error_box([&] {
                  tk().call({dialog->apply_button(), "invoke"});
              }),
              "Data bits должен быть в диапазоне 5...8.");
    EXPECT_EQ(dialog->var("data_bits").get(), "9");

    type("data_bits", "7");
    tk().call({dialog->apply_button(), "invoke"});
    ASSERT_FALSE(is_open());
    ASSERT_TRUE(dialog->result());
    EXPECT_EQ(dialog->result()->baud, 9600);
    EXPECT_EQ(dialog->result()->data_bits, 7);
    // Parity is trimmed and put in capitals, " e " becoming "E", while the password keeps its
    // outer spaces because they may belong to it.
    EXPECT_EQ(dialog->result()->parity, "E");
    EXPECT_EQ(dialog->result()->web_password, " с пробелами ");
}

// Names, addresses and passwords are values to Tk, never script: they come back as they went in.
TEST_F(PortDialogTest, OutsideTextStaysText) {
    // The values hold what Tcl would act on in a script: brackets, a dollar sign, a semicolon,
    // quotes, a backslash and an unmatched brace. If the name were evaluated, [destroy .] would
    // remove the main window, which the last check would notice.
    Json row = edited_row();
    row["name"] = "[destroy .] {open";
    row["host"] = "$env(HOME);127.0.0.9";
    row["web_password"] = "\\\"; exit 1 ]";
    open("Свойства [порта] $x", row);
    EXPECT_EQ(tk().call({"wm", "title", dialog->path()}), "Свойства [порта] $x");
    tk().call({dialog->apply_button(), "invoke"});
    ASSERT_TRUE(dialog->result());
    EXPECT_EQ(dialog->result()->name, "[destroy .] {open");
    EXPECT_EQ(dialog->result()->host, "$env(HOME);127.0.0.9");
    EXPECT_EQ(dialog->result()->web_password, "\\\"; exit 1 ]");
    EXPECT_TRUE(tk().exists("."));
}

TEST_F(PortDialogTest, EveryFieldHasItsTooltip) {
    open();
    for (const auto& [key, text] : PortDialog::FIELD_HELP) {
        const std::vector<std::string>& widgets = dialog->field_widgets(key);
        ASSERT_FALSE(widgets.empty()) << key;
        for (const std::string& widget : widgets) {
            EXPECT_NE(tk().call({"bind", widget, "<Enter>"}), "") << key << " " << widget;
        }
        // Captioned rows carry it on the caption too, except the internal COM's caption.
        const std::string caption = dialog->caption(key);
        // The caption counts as one of the field's widgets when it carries the tooltip, so finding
        // it in the list is the test.
        const bool on_caption = std::find(widgets.begin(), widgets.end(), caption) != widgets.end();
        EXPECT_EQ(on_caption, std::string(key) != "bridge_com") << key;
    }
    EXPECT_EQ(dialog->field_widgets("user_com").size(), 3u);  // caption, display and button
    EXPECT_EQ(tk().call({"bind", dialog->caption("bridge_com"), "<Enter>"}), "");

    // A real hover on the chooser's button shows the row's text.
    const std::string button = dialog->user_com_menu()->drop_button();
    tk().call({"event", "generate", button, "<Enter>"});
    std::string shown;
    ASSERT_TRUE(wait_until([&] {
        // The tip is looked for below the button itself, so another toplevel, such as the dialog,
        // is not taken for it.
        const std::string tip = find_window(tk(), "Toplevel", button);
        if (tip.empty() || !viewable(tip)) {
            return false;
        }
        shown = tk().call({tip + ".label", "cget", "-text"});
        return true;
    }));
    // Index 4 must be the entry of user_com in FIELD_HELP. A change in the order of that table has
    // to be followed here.
    EXPECT_EQ(shown, PortDialog::FIELD_HELP[4].second);
    tk().call({"event", "generate", button, "<Leave>"});
}

TEST_F(PortDialogTest, CentredOverItsParentOrAtItsCornerWhenNarrower) {
    // The first parent leaves room around the dialog and the second is smaller than it. For a
    // dialog 600 wide, a parent of 1000 gives an offset of 200, while one of 300 would give -150,
    // which is raised to 0.
    for (const char* geometry : {"1000x760+20+20", "300x200+40+30"}) {
        tk().call({"wm", "geometry", ".", geometry});
        tk().update();
        open();
        // Positions and sizes are read back from Tk and not taken from the geometry string, since
        // a window manager may place the window elsewhere.
        const int px = tk().call_int({"winfo", "rootx", "."});
        const int py = tk().call_int({"winfo", "rooty", "."});
        const int pw = tk().call_int({"winfo", "width", "."});
        const int ph = tk().call_int({"winfo", "height", "."});
        const int w = tk().call_int({"winfo", "width", dialog->path()});
        const int h = tk().call_int({"winfo", "height", dialog->path()});
        EXPECT_EQ(tk().call_int({"winfo", "rootx", dialog->path()}), px + std::max(0, (pw - w) / 2))
            << geometry;
        EXPECT_EQ(tk().call_int({"winfo", "rooty", dialog->path()}), py + std::max(0, (ph - h) / 2))
            << geometry;
        dialog->cancel();
    }
}

// On X11 a grab on a window that is not mapped yet fails while a button is down: the double click
// on a table row that opens the dialog. It must open anyway and take the grab once it shows.
TEST_F(PortDialogTest, OpenedWhileAButtonIsDownStillTakesTheGrab) {
    // The point lies inside the main window that SetUp() made 1000 by 760. The button stays down
    // until the dialog is visible, which is the situation the test needs.
    ASSERT_TRUE(press_button_at(200, 200));
    tk().update();
    ASSERT_NO_THROW(open());
    ASSERT_TRUE(release_button());
    // The grab is polled because it may be taken only some time after the window shows.
    EXPECT_TRUE(wait_until([&] { return tk().call({"grab", "current"}) == dialog->path(); }));
    // A local grab holds back only the other windows of this application. A global one would take
    // the pointer from the whole screen.
    EXPECT_EQ(tk().call({"grab", "status", dialog->path()}), "local");
}

// ask() waits in the event loop: the parent's timers keep running, and a parent that goes away
// (the program closing) ends the wait with no result.
TEST_F(PortDialogTest, AskWaitsWhileTheParentsTimersRun) {
    // Each run of the timer schedules the next one 10 milliseconds later. Apply is pressed only
    // after 20 runs, so the test gets through only if timers run while ask() is waiting.
    int ticks = 0;
    std::function<void()> tick = [&] {
        ++ticks;
        tk().after(10, tick);
    };
    tk().after(10, tick);
    keep_trying([&] {
        const std::string top = find_window(tk(), "Toplevel");
        if (top.empty() || ticks < 20) {
            return false;
        }
        // ask() hands out no dialog object while it waits, so the button is reached by its widget
        // path.
        tk().call({top + ".root.buttons.apply", "invoke"});
        return true;
    });
    const Json row = edited_row();
    const std::optional<PortSettings> result =
        PortDialog::ask(tk(), ".", "Свойства порта", normalize_port_config(row), inventory(row));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->name, "Котельная 1");
    EXPECT_GE(ticks, 20);

    tk().call({"toplevel", ".owner"});
    tk().call({"wm", "geometry", ".owner", "400x300+60+60"});
    keep_trying([&] {
        const std::string top = find_window(tk(), "Toplevel", ".owner");
        if (top.empty() || !viewable(top)) {
            return false;
        }
        // Destroying a Tk window destroys its children too, so the dialog goes with its owner. No
        // button is pressed, and ask() must still return.
        tk().call({"destroy", ".owner"});
        return true;
    });
    EXPECT_FALSE(PortDialog::ask(tk(), ".owner", "Свойства порта", normalize_port_config(row),
                                 inventory(row)));
    // Replaces the function that schedules itself, so the chain of timers comes to an end.
    tick = [] {};
}

}  // namespace
}  // namespace portolan::test
