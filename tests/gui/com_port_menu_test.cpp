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

// An entry's text cut to a width: the description goes first, so the note, which tells a free
// pair from a used one and from the service side of a pair (all greyed but the free one), stays.
// Each width is that of the expected text, so the cases hold in any font.
TEST_F(ComPortMenuTest, ACutKeepsTheNameAndTheNoteAndShortensTheDescription) {
    const tk::Obj font = tk().call_obj({chooser->menu(), "cget", "-font"});
    const auto width_of = [&](const std::string& text) {
        return tk().call_int({"font", "measure", font, text});
    };
    const ComMenuOption free_pair{
        "COM20",
        "COM20 - Portolan null-modem emulator CNCA0 (внешняя сторона свободной пары COM20 "
        "<-> COM21)",
        true, "внешняя сторона свободной пары COM20 <-> COM21"};
    const ComMenuOption service_side{
        "COM21",
        "COM21 - Portolan null-modem emulator CNCB0 (служебная сторона пары COM20 <-> COM21)",
        false, "служебная сторона пары COM20 <-> COM21"};
    const ComMenuOption used{"COM22",
                             "COM22 - Portolan null-modem emulator CNCA1 (внешний COM устройства "
                             "Котельная северного корпуса, пара COM22 <-> COM23)",
                             false,
                             "внешний COM устройства Котельная северного корпуса, пара COM22 <-> "
                             "COM23"};
    const ComMenuOption new_pair{"COM30", "COM30 (свободный, будет создана пара COM30 <-> COM31)",
                                 true, "свободный, будет создана пара COM30 <-> COM31"};
    const ComMenuOption no_note{"COM5", "COM5 - USB Serial Port", false, ""};
    struct Case {
        const char* what;
        ComMenuOption option;
        std::string expected;
        int extra = 0;  // pixels beside the expected text's width
    };
    const Case cases[] = {
        {"fits", free_pair, *free_pair.label},
        {"free pair", free_pair,
         "COM20 - Portolan null-mod… (внешняя сторона свободной пары COM20 <-> COM21)"},
        {"service side", service_side,
         "COM21 - Portolan… (служебная сторона пары COM20 <-> COM21)"},
        {"description all cut", service_side, "COM21 - … (служебная сторона пары COM20 <-> COM21)"},
        {"used, the note cut", used, "COM22 - … (внешний COM устройства Котельная сев…)"},
        {"no description", new_pair, "COM30 (свободный, будет создана…)"},
        {"no note", no_note, "COM5 - USB Seri…"},
        {"too narrow for one character of the note", used, "COM22 - P…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fit_com_label(tk(), font, c.option, width_of(c.expected) + c.extra), c.expected);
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
