// The light theme: role and variant style names, the role colours behind them, and a gallery
// screenshot of the styled widgets for review.
#include <gtest/gtest.h>

#include "tests/gui/harness.h"
#include "ui/tk/theme.h"
#include "ui/tk/variable.h"

namespace portolan::test {
namespace {

// A style name is the lower-cased role, then the capitalised variant words in the order given,
// then the widget class, joined by dots.
TEST(ThemeStyleNames, RoleAndVariantWords) {
    struct Case {
        const char* text;
        const char* widget_class;
        const char* style;
    };
    // The edge cases are here: "Info  Outline" has a capital and two spaces yet gives
    // info.Outline.TButton, "outline" without a role takes primary, and an empty text leaves the
    // bare class. A class with a dot of its own, such as Vertical.TScrollbar, stays whole at the
    // end.
    const Case cases[] = {
        {"primary", "TButton", "primary.TButton"},
        {"secondary outline", "TButton", "secondary.Outline.TButton"},
        {"dark inverse", "TLabel", "dark.Inverse.TLabel"},
        {"success round toggle", "TCheckbutton", "success.Round.Toggle.TCheckbutton"},
        {"primary round", "Vertical.TScrollbar", "primary.Round.Vertical.TScrollbar"},
        {"Info  Outline", "TButton", "info.Outline.TButton"},
        {"outline", "TButton", "primary.Outline.TButton"},
        {"", "TLabel", "TLabel"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tk::style_name(c.text, c.widget_class), c.style) << c.text;
    }
    // An unknown role must throw; it does not fall back to some default colour.
    EXPECT_THROW(tk::role_color(tk::light_palette(), "purple"), ValueError);
}

class Theme : public TkTest {};

TEST_F(Theme, RolesGiveTheirColoursToEveryStyledClass) {
    tk::use_theme(tk(), "portolan-light");
    tk::use_theme(tk(), "portolan-light");  // a second call only selects it
    EXPECT_EQ(tk().call({"ttk::style", "theme", "use"}), "portolan-light");
    const auto& p = tk::light_palette();
    // ttk looks an option up in the named style, then in its parents (primary.TButton, then
    // TButton, then the root style), so a role style that was never configured shows up here as a
    // wrong or empty colour, not as a Tcl error.
    auto lookup = [&](const std::string& style, const char* option) {
        return tk().call({"ttk::style", "lookup", style, option});
    };
    EXPECT_EQ(lookup("primary.TButton", "-background"), p.primary);
    EXPECT_EQ(lookup("danger.Outline.TButton", "-foreground"), p.danger);
    EXPECT_EQ(lookup("secondary.Inverse.TLabel", "-background"), p.secondary);
    EXPECT_EQ(lookup("dark.Inverse.TLabel", "-foreground"), "#ffffff");
    // ttk draws a labelframe's title with the separate style <style>.Label, so the role colour has
    // to be set there too.
    EXPECT_EQ(lookup("info.TLabelframe.Label", "-foreground"), p.info);
    EXPECT_EQ(lookup("primary.Round.Vertical.TScrollbar", "-background"), p.primary);
    EXPECT_EQ(tk().call({"ttk::style", "lookup", "TEntry", "-fieldbackground"}), p.inputbg);
    // The layout comes back as a nested list, so the test only searches its text for the toggle's
    // own indicator element.
    EXPECT_NE(tk().call({"ttk::style", "layout", "success.Round.Toggle.TCheckbutton"})
                  .find("success.Round.Toggle.indicator"),
              std::string::npos);
}

TEST_F(Theme, GalleryScreenshot) {
    tk::use_theme(tk(), "portolan-light");
    const std::string top = ".gallery";
    tk().call({"toplevel", top});
    tk().call({"wm", "title", top, "Theme gallery"});
    // All rows share these three variables: column 4 shows the toggle on, column 5 shows it off,
    // and the entries show the same text.
    tk::Variable on(tk(), "1");
    tk::Variable off(tk(), "0");
    tk::Variable text(tk(), "COM21");
    int row = 0;
    for (const char* role :
         {"primary", "secondary", "success", "info", "warning", "danger", "light", "dark"}) {
        const std::string r = role;
        // Captures `row` by reference, so each call grids into the row being filled until `++row`
        // below.
        auto cell = [&](const std::string& widget, std::vector<tk::Obj> options, int column) {
            const std::string path = tk().new_path(top, "w");
            // Puts the widget command and the new path before the options, making one full command
            // such as ttk::button <path> -text primary.
            options.insert(options.begin(), {tk::Obj(widget), tk::Obj(path)});
            tk().invoke(options);
            tk().call({"grid", path, "-row", row, "-column", column, "-padx", 4, "-pady", 3,
                       "-sticky", "w"});
        };
        cell("ttk::button", {"-text", r, "-style", tk::style_name(r, "TButton")}, 0);
        cell("ttk::button",
             {"-text", r + " outline", "-style", tk::style_name(r + " outline", "TButton")}, 1);
        cell("ttk::label", {"-text", r, "-style", tk::style_name(r, "TLabel")}, 2);
        cell("ttk::label",
             {"-text", "Версия 0.2.7", "-padding", tk::Obj::list({9, 5}), "-style",
              tk::style_name(r + " inverse", "TLabel")},
             3);
        cell("ttk::checkbutton",
             {"-text", "Включен", "-variable", on.name(), "-style",
              tk::style_name(r + " round toggle", "TCheckbutton")},
             4);
        cell("ttk::checkbutton",
             {"-text", "Выкл", "-variable", off.name(), "-style",
              tk::style_name(r + " round toggle", "TCheckbutton")},
             5);
        cell("ttk::entry",
             {"-textvariable", text.name(), "-width", 10, "-style", tk::style_name(r, "TEntry")},
             6);
        ++row;
    }
    // The toplevel is mapped only while the event loop runs, and screenshot() needs a mapped
    // window, so a timeout ends the test here.
    ASSERT_TRUE(wait_until([&] { return tk().call({"winfo", "viewable", top}) == "1"; }));
    EXPECT_FALSE(screenshot(tk(), top, "theme_gallery").empty());
}

}  // namespace
}  // namespace portolan::test
