// The COM chooser: menu content with annotated and greyed entries, the display that follows the
// shared variable, the popup position, and manual input through the query dialog.
#include <gtest/gtest.h>

#include "core/values.h"
#include "tests/gui/harness.h"
#include "ui/tk/theme.h"
#include "ui/widgets/com_label_fit.h"
#include "ui/widgets/com_port_menu.h"

namespace portolan::test {
namespace {

using namespace std::chrono_literals;

class ComPortMenuTest : public TkTest {
  protected:
    void SetUp() override {
        TkTest::SetUp();
        tk::use_theme(tk(), "portolan-light");
        var = std::make_unique<tk::Variable>(tk(), "");
        callbacks_before = callback_commands(tk());
        chooser = ComPortMenu::create(tk(), ".", *var);
        tk().call({"grid", chooser->path(), "-row", 0, "-column", 0, "-padx", 20, "-pady", 20});
        tk().update();
    }
    void TearDown() override {
        if (chooser) {
            tk().call({"destroy", chooser->path()});
        }
        chooser.reset();
        var.reset();
        TkTest::TearDown();
    }
    std::string display() { return chooser->display_var().get(); }
    std::string entry(int index, const char* option) {
        return tk().call({chooser->menu(), "entrycget", index, option});
    }
    int last_index() { return tk().call_int({chooser->menu(), "index", "end"}); }

    static std::vector<ComMenuOption> sample() {
        return {
            {"COM5", "COM5 - USB Serial (занят)", false, "занят"},
            {"COM20", "COM20 - com0com - serial port emulator (свободная пара)", true,
             "свободная пара"},
            {"COM22", std::nullopt, true, ""},
            {"COM22", "COM22 second", true, ""},
            {"COM24", "COM24 (новая пара)", true, "новая пара"},
        };
    }

    std::unique_ptr<tk::Variable> var;
    std::shared_ptr<ComPortMenu> chooser;
    std::size_t callbacks_before = 0;
};

TEST_F(ComPortMenuTest, MenuHoldsAnnotatedAndGreyedEntriesThenTheManualEntry) {
    chooser->set_options(sample());
    ASSERT_EQ(last_index(), 6);
    EXPECT_EQ(entry(0, "-label"), "COM5 - USB Serial (занят)");
    EXPECT_EQ(entry(0, "-state"), "disabled");
    EXPECT_EQ(entry(0, "-foreground"), "#888888");
    EXPECT_EQ(entry(1, "-state"), "normal");
    EXPECT_EQ(entry(2, "-label"), "COM22");  // no label: the value
    EXPECT_EQ(tk().call({chooser->menu(), "type", 5}), "separator");
    EXPECT_EQ(entry(6, "-label"), "Ввести COM вручную...");
    EXPECT_EQ(entry(6, "-state"), "normal");

    tk().call({chooser->menu(), "invoke", 0});  // greyed: nothing happens
    EXPECT_EQ(var->get(), "");
    tk().call({chooser->menu(), "invoke", 1});
    EXPECT_EQ(var->get(), "COM20");
    EXPECT_EQ(display(), "COM20 - com0com - serial port emulator (свободная пара)");

    chooser->set_options({});
    EXPECT_EQ(last_index(), 1);
    EXPECT_EQ(tk().call({chooser->menu(), "type", 0}), "separator");
    EXPECT_EQ(display(), "COM20 - ручной ввод");
}

// Entries as the port dialog makes them, of every kind of note.
const ComMenuOption kFreePair{
    "COM20",
    "COM20 - Portolan null-modem emulator CNCA0 (внешняя сторона свободной пары COM20 <-> COM21)",
    true, "внешняя сторона свободной пары COM20 <-> COM21"};
const ComMenuOption kServiceSide{
    "COM21", "COM21 - Portolan null-modem emulator CNCB0 (служебная сторона пары COM20 <-> COM21)",
    false, "служебная сторона пары COM20 <-> COM21"};
const ComMenuOption kUsed{"COM22",
                          "COM22 - Portolan null-modem emulator CNCA1 (внешний COM устройства "
                          "Котельная северного корпуса, пара COM22 <-> COM23)",
                          false,
                          "внешний COM устройства Котельная северного корпуса, пара COM22 <-> "
                          "COM23"};
const ComMenuOption kNewPair{"COM30", "COM30 (свободный, будет создана пара COM30 <-> COM31)", true,
                             "свободный, будет создана пара COM30 <-> COM31"};
const ComMenuOption kNoNote{"COM5", "COM5 - USB Serial Port", false, ""};
const ComMenuOption kCurrent{
    "COM58",
    "COM58 - Portolan null-modem emulator CNCA19 (текущий внешний COM, пара COM58 <-> COM59)", true,
    "текущий внешний COM, пара COM58 <-> COM59"};
const ComMenuOption kThreeDigits{
    "COM119",
    "COM119 - Portolan null-modem emulator CNCB49 (служебная сторона пары COM118 <-> COM119)",
    false, "служебная сторона пары COM118 <-> COM119"};
const ComMenuOption kPhysical{"COM118",
                              "COM118 - USB Serial Port (физический или занятый порт Windows)",
                              false, "физический или занятый порт Windows"};

// An entry's text cut to a width: the description goes first, so the note, which tells a free
// pair from a used one and from the service side of a pair (all greyed but the free one), stays;
// then the note is cut from its end. The name is never cut. Each width is that of a text (the
// expected one unless named), so the cases hold in any font.
TEST_F(ComPortMenuTest, ACutKeepsTheNameAndTheNoteAndShortensTheDescription) {
    const tk::Obj font = tk().call_obj({chooser->menu(), "cget", "-font"});
    const auto width_of = [&](const std::string& text) {
        return tk().call_int({"font", "measure", font, text});
    };
    struct Case {
        const char* what;
        ComMenuOption option;
        std::string expected;
        int extra = 0;               // pixels beside the width of `room`
        const char* room = nullptr;  // the text whose width is given, else the expected one
    };
    const Case cases[] = {
        {"fits", kFreePair, *kFreePair.label},
        {"free pair", kFreePair,
         "COM20 - Portolan null-mod… (внешняя сторона свободной пары COM20 <-> COM21)"},
        {"service side", kServiceSide,
         "COM21 - Portolan… (служебная сторона пары COM20 <-> COM21)"},
        // Gone, the description leaves no mark: its room goes to the note.
        {"description gone", kServiceSide, "COM21 (служебная сторона пары COM20 <-> COM21)"},
        {"one character of the description", kServiceSide,
         "COM21 - P… (служебная сторона пары COM20 <-> COM21)"},
        {"not even one character of the description", kServiceSide,
         "COM21 (служебная сторона пары COM20 <-> COM21)", -1,
         "COM21 - P… (служебная сторона пары COM20 <-> COM21)"},
        {"the note cut from its end", kUsed, "COM22 (внешний COM устройства Котельная сев…)"},
        {"the note's first word, three digits", kThreeDigits, "COM119 (служебная…)"},
        {"the note's first word, current", kCurrent, "COM58 (текущий…)"},
        {"no description", kNewPair, "COM30 (свободный, будет создана…)"},
        {"one character of the note", kUsed, "COM22 (в…)"},
        {"too narrow for one character of the note", kUsed, "COM22", -1, "COM22 (в…)"},
        {"narrower than the name", kPhysical, "COM118", -5},
        {"no note", kNoNote, "COM5 - USB Seri…"},
        {"no note, too narrow for the description", kNoNote, "COM5", -1, "COM5 - U…"},
        {"no label", {"COM7", std::nullopt, true, ""}, "COM7", -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int width = width_of(c.room ? c.room : c.expected) + c.extra;
        EXPECT_EQ(fit_com_label(tk(), font, c.option, width), c.expected);
    }
}

// Every width from below the name's to the whole text's, for entries of every kind of note: the
// name stays whole and the text within the width; the description goes, entirely, before any of
// the note; the note keeps a beginning of itself, never less as the width grows, and its first
// word whenever the name, the word and the brackets fit.
TEST_F(ComPortMenuTest, AsTheWidthShrinksTheDescriptionGoesFirstThenTheNoteFromItsEnd) {
    const tk::Obj font = tk().call_obj({chooser->menu(), "cget", "-font"});
    const auto width_of = [&](const std::string& text) {
        return tk().call_int({"font", "measure", font, text});
    };
    const std::string ellipsis = "…";
    for (const ComMenuOption& option :
         {kFreePair, kServiceSide, kUsed, kNewPair, kCurrent, kThreeDigits, kPhysical}) {
        SCOPED_TRACE(*option.label);
        const std::string& name = option.value;
        const std::string note = " (" + option.note + ")";
        const std::string first_word = option.note.substr(0, option.note.find_first_of(" ,"));
        const int word_width = width_of(name + " (" + first_word + ellipsis + ")");
        std::size_t last_note = 0;
        for (int width = width_of(name) - 3; width <= width_of(*option.label) + 3; ++width) {
            SCOPED_TRACE(width);
            const std::string shown = fit_com_label(tk(), font, option, width);
            ASSERT_TRUE(shown.starts_with(name)) << shown;
            const std::string rest = shown.substr(name.size());
            ASSERT_TRUE(rest.empty() || rest.starts_with(" ")) << shown;
            if (shown != name) {
                EXPECT_LE(width_of(shown), width) << shown;
            }
            // How much of the note is shown: whole, or a beginning cut with "…", which only an
            // entry without its description shows.
            std::size_t shown_note = 0;
            if (shown.ends_with(note)) {
                shown_note = option.note.size() + 1;
            } else if (rest.starts_with(" (")) {
                ASSERT_TRUE(rest.ends_with(ellipsis + ")")) << shown;
                const std::string kept = rest.substr(2, rest.size() - 3 - ellipsis.size());
                ASSERT_FALSE(kept.empty()) << shown;
                EXPECT_TRUE(option.note.starts_with(kept)) << shown;
                shown_note = kept.size();
            } else {
                EXPECT_EQ(shown, name) << "a description without the note";
            }
            EXPECT_GE(shown_note, last_note) << shown;
            last_note = shown_note;
            if (width >= word_width) {
                EXPECT_TRUE(shown.starts_with(name + " (" + first_word) || shown.ends_with(note))
                    << shown;
            }
        }
        EXPECT_EQ(last_note, option.note.size() + 1);
    }
}

TEST_F(ComPortMenuTest, DisplayFollowsTheVariable) {
    var->set("COM24");  // before any options: a manual entry
    EXPECT_EQ(display(), "COM24 - ручной ввод");
    chooser->set_options(sample());
    EXPECT_EQ(display(), "COM24 (новая пара)");
    struct Case {
        const char* value;
        const char* shown;
    };
    const Case cases[] = {
        {" com5", "COM5 - USB Serial (занят)"},  // greyed entries still name the port
        {"COM30", "COM30 - ручной ввод"},
        {"COM22", "COM22"},  // first of two, which has no label
        {"", ""},
        {"  ", ""},
    };
    for (const Case& c : cases) {
        tk().call({"set", var->name(), c.value});  // writes from Tcl are followed too
        EXPECT_EQ(display(), c.shown) << c.value;
    }
    EXPECT_EQ(tk().call({chooser->display_entry(), "cget", "-state"}), "readonly");
}

TEST_F(ComPortMenuTest, MenuOpensUnderTheChooserFromButtonAndClick) {
    chooser->set_options(sample());
    var->set("COM20");
    const int x = tk().call_int({"winfo", "rootx", chooser->path()});
    const int y = tk().call_int({"winfo", "rooty", chooser->path()}) +
                  tk().call_int({"winfo", "height", chooser->path()});
    auto posted_at = [&] {
        return tk().call({"winfo", "ismapped", chooser->menu()}) == "1" &&
               tk().call_int({"winfo", "rootx", chooser->menu()}) == x &&
               tk().call_int({"winfo", "rooty", chooser->menu()}) == y;
    };
    tk().call({chooser->drop_button(), "invoke"});
    ASSERT_TRUE(wait_until(posted_at));
    screenshot(tk(), chooser->menu(), "com_chooser_menu");
    tk().call({"tk::MenuUnpost", chooser->menu()});  // what Escape or a click elsewhere does
    ASSERT_TRUE(wait_until([&] {
        return tk().call({"winfo", "ismapped", chooser->menu()}) == "0";
    }));

    tk().call({"event", "generate", chooser->display_entry(), "<Button-1>", "-x", 5, "-y", 5});
    ASSERT_TRUE(wait_until(posted_at));
    EXPECT_EQ(tk().call({chooser->display_entry(), "selection", "present"}), "0");
    tk().call({"tk::MenuUnpost", chooser->menu()});
    ASSERT_TRUE(wait_until([&] {
        return tk().call({"winfo", "ismapped", chooser->menu()}) == "0";
    }));
    EXPECT_NE(tk().call({"focus"}), chooser->display_entry());
}

TEST_F(ComPortMenuTest, ManualInputWritesCanonicalNamesOrWarns) {
    chooser->set_options(sample());
    struct Case {
        const char* start;
        const char* typed;  // nullptr: the query is cancelled
        const char* result;
        bool warned;
    };
    const Case cases[] = {
        {" com20 ", "com7", "COM7", false}, {"COM7", " COM030 ", "COM30", false},
        {"COM30", "COM0", "COM0", false},   {"COM0", "COM5", "COM5", false},
        {"COM5", "COM 5", "COM5", true},    {"COM5", "5", "COM5", true},
        {"COM5", "COM", "COM5", true},      {"COM5", "COMX", "COM5", true},
        {"COM5", "", "COM5", true},         {"COM5", nullptr, "COM5", false},
    };
    for (const Case& c : cases) {
        var->set(c.start);
        std::string initial, title, warning;
        keep_trying([&] {
            const std::string query = find_window(tk(), "Query");
            if (query.empty()) {
                return false;
            }
            title = tk().call({"wm", "title", query});
            const std::string entry = query + ".body.entry";
            initial = tk().call({entry, "get"});
            if (c.typed == nullptr) {
                tk().call({query + ".body.cancel", "invoke"});
                return true;
            }
            tk().call({entry, "delete", 0, "end"});
            tk().call({entry, "insert", 0, c.typed});
            tk().call({query + ".body.ok", "invoke"});
            if (c.warned) {
                keep_trying([&] {
                    const std::string box = find_window(tk(), "Dialog");
                    if (box.empty()) {
                        return false;
                    }
                    warning = tk().call({box + ".msg", "cget", "-text"});
                    tk().call({box + ".ok", "invoke"});
                    return true;
                });
            }
            return true;
        });
        tk().call({chooser->menu(), "invoke", "end"});
        EXPECT_EQ(title, "Portolan");
        EXPECT_EQ(initial, upper(strip(c.start))) << c.start;
        EXPECT_EQ(var->get(), c.result) << (c.typed ? c.typed : "(cancel)");
        EXPECT_EQ(warning, c.warned ? "COM-порт надо указать в виде COM30." : "")
            << (c.typed ? c.typed : "(cancel)");
    }
    EXPECT_EQ(display(), "COM5 - USB Serial (занят)");  // greyed port typed by hand: accepted
}

// The query waits in a nested event loop; when the chooser is destroyed meanwhile (its owner
// rebuilt its row), the answer finds no chooser and is dropped, and the chooser is released with
// every command it registered once the query has returned.
TEST_F(ComPortMenuTest, AChooserDestroyedWhileAskingIsLeftAloneAndReleased) {
    chooser->set_options(sample());
    var->set("COM5");
    const std::string menu = chooser->menu();
    const std::string path = chooser->path();
    const std::weak_ptr<ComPortMenu> weak = chooser;
    chooser.reset();  // its frame holds it now
    keep_trying([&] {
        const std::string query = find_window(tk(), "Query");
        if (query.empty()) {
            return false;
        }
        tk().call({"destroy", path});
        tk().call({query + ".body.entry", "delete", 0, "end"});
        tk().call({query + ".body.entry", "insert", 0, "COM30"});
        tk().call({query + ".body.ok", "invoke"});
        return true;
    });
    try {
        tk().call({menu, "invoke", "end"});
    } catch (const tk::TclError&) {
        // The menu went with the chooser.
    }
    EXPECT_EQ(var->get(), "COM5");
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(callback_commands(tk()), callbacks_before);
    var->set("COM7");  // the released chooser no longer follows the variable
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Destroying the chooser's parent releases it the same way, with the menu posted.
TEST_F(ComPortMenuTest, DestroyingTheParentWithTheMenuOpenReleasesTheChooser) {
    const std::string parent = tk().new_path(".", "row");
    tk().call({"ttk::frame", parent});
    tk().call({"grid", parent, "-row", 1, "-column", 0});
    const std::weak_ptr<ComPortMenu> weak = ComPortMenu::create(tk(), parent, *var);
    weak.lock()->set_options(sample());
    tk().call({"grid", weak.lock()->path()});
    tk().call({weak.lock()->drop_button(), "invoke"});
    ASSERT_TRUE(wait_until([&] {
        return tk().call({"winfo", "ismapped", weak.lock()->menu()}) == "1";
    }));
    tk().call({"destroy", parent});
    EXPECT_TRUE(weak.expired());
    run_for(100ms);
    var->set("COM20");
    EXPECT_EQ(display(), "COM20 - ручной ввод");  // the fixture's chooser still follows
    tk().call({"destroy", chooser->path()});
    chooser.reset();
    EXPECT_EQ(callback_commands(tk()), callbacks_before);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace portolan::test
