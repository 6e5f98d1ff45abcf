// The About dialog: content, icon (present, missing, unreadable), position over the main window,
// and the ways it closes, after which show_about returns.
#include <gtest/gtest.h>

#include <fstream>

#include "app/constants.h"
#include "tests/gui/harness.h"
#include "ui/main/about_dialog.h"
#include "ui/tk/fonts.h"
#include "ui/tk/theme.h"

namespace portolan::test {
namespace {

const std::filesystem::path kIcon =
    std::filesystem::path(PORTOLAN_SOURCE_DIR) / "assets" / "portolan.png";

class AboutDialog : public TkTest {
  protected:
    void SetUp() override {
        TkTest::SetUp();
        tk::use_theme(tk(), UI_THEME);
    }
    // Opens the dialog, runs `look` on it once it is up, then closes it with `close`.
    void open(const std::filesystem::path& icon,
              const std::function<void(const std::string&)>& look,
              const std::function<void(const std::string&)>& close) {
        bool looked = false;
        keep_trying([&] {
            const std::string top = find_window(tk(), "Toplevel");
            if (top.empty() || tk().call({"winfo", "viewable", top}) != "1") {
                return false;
            }
            tk().update();
            look(top);
            looked = true;
            close(top);
            return true;
        });
        show_about(tk(), ".", icon);
        EXPECT_TRUE(looked);
        EXPECT_EQ(find_window(tk(), "Toplevel"), "");  // returned only after it was destroyed
    }
    std::string text(const std::string& widget) { return tk().call({widget, "cget", "-text"}); }
};

TEST_F(AboutDialog, ShowsNameVersionBuildAndIconCentredOverTheMainWindow) {
    tk().call({"wm", "geometry", ".", "801x500+30+20"});
    tk().update();
    open(
        kIcon,
        [&](const std::string& top) {
            const std::string body = top + ".body";
            EXPECT_EQ(tk().call({"wm", "title", top}), "About Portolan");
            EXPECT_EQ(tk().call({"wm", "resizable", top}), "0 0");
            // Shown is not yet modal: the grab is taken on the next try after the window shows.
            EXPECT_TRUE(wait_until([&] { return tk().call({"grab", "current"}) == top; }));
            EXPECT_EQ(text(body + ".name"), "Portolan");
            // A face this system has, named by the project.
            const std::string font = tk().call({body + ".name", "cget", "-font"});
            EXPECT_EQ(font, ABOUT_TITLE_FONT.name);
            EXPECT_EQ(tk().call({"font", "configure", font, "-family"}), UI_FONT_FAMILY);
            EXPECT_EQ(tk().call({"font", "actual", font, "-family"}), "DejaVu Sans");
            EXPECT_EQ(tk().call_int({"font", "actual", font, "-size"}), 17);
            EXPECT_EQ(text(body + ".badges.version"), "Версия 0.2.7");
            EXPECT_EQ(text(body + ".badges.build"), "Сборка 2026-10-14");
            EXPECT_EQ(text(body + ".description"),
                      "Удалённый прозрачный COM-порт для WT32 RS485 bridge.");
            const std::string image = tk().call({body + ".icon", "cget", "-image"});
            EXPECT_EQ(tk().call_int({"image", "width", image}), 32);  // 96 px file, every third
            EXPECT_EQ(tk().call_int({"image", "height", image}), 32);
            const int width = tk().call_int({"winfo", "width", top});
            EXPECT_EQ(tk().call_int({"winfo", "rootx", top}),
                      tk().call_int({"winfo", "rootx", "."}) + (801 - width) / 2);
            screenshot(tk(), top, "about_dialog");
        },
        [&](const std::string& top) {
            tk().call({top + ".body.ok", "invoke"});
        });
}

TEST_F(AboutDialog, MissingOrBrokenIconLeavesColumnZeroEmptyAndEscapeCloses) {
    tk().call({"wm", "geometry", ".", "120x80+30+20"});  // narrower than the dialog
    tk().update();
    const std::string broken = ::testing::TempDir() + "/broken-icon.png";
    std::ofstream(broken) << "not a png";
    for (const std::filesystem::path& icon :
         {std::filesystem::path("/nonexistent/portolan.png"), std::filesystem::path(broken)}) {
        open(
            icon,
            [&](const std::string& top) {
                EXPECT_FALSE(tk().exists(top + ".body.icon"));
                EXPECT_EQ(tk().call({"grid", "slaves", top + ".body", "-column", 0}),
                          top + ".body.separator");
                EXPECT_EQ(tk().call_int({"winfo", "rootx", top}),
                          tk().call_int({"winfo", "rootx", "."}));
                EXPECT_EQ(tk().call_int({"winfo", "rooty", top}),
                          tk().call_int({"winfo", "rooty", "."}));
            },
            [&](const std::string& top) {
                tk().call({"focus", "-force", top + ".body.ok"});
                tk().call({"event", "generate", top + ".body.ok", "<Escape>"});
            });
    }
    std::filesystem::remove(broken);
}

// The program may close its main window while the dialog waits (the tray's exit runs in the same
// event loop): the dialog goes with it, show_about returns, and nothing of it is left behind.
TEST_F(AboutDialog, ClosingTheMainWindowWhileOpenEndsTheWaitAndLeavesNothing) {
    const std::string main_window = tk().new_path(".", "main");
    tk().call({"toplevel", main_window});
    tk().call({"wm", "geometry", main_window, "400x300+40+40"});
    tk().update();
    const std::size_t callbacks = callback_commands(tk());
    const std::size_t images = tk().split_list(tk().call_obj({"image", "names"})).size();
    bool closed = false;
    keep_trying([&] {
        const std::string top = find_window(tk(), "Toplevel", main_window);
        if (top.empty() || tk().call({"winfo", "viewable", top}) != "1") {
            return false;
        }
        tk().call({"destroy", main_window});
        closed = true;
        return true;
    });
    show_about(tk(), main_window, kIcon);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(tk().exists(main_window));
    EXPECT_EQ(tk().call({"grab", "current"}), "");
    EXPECT_EQ(callback_commands(tk()), callbacks);
    EXPECT_EQ(tk().split_list(tk().call_obj({"image", "names"})).size(), images);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace portolan::test
