// Outside text (a device name, a host, a path) shown in widgets is never evaluated as Tcl: it is
// shown exactly as written in a label, a menu entry, a tooltip, a window title and a message box;
// no other program on the display can run Tcl in ours.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/gui/harness.h"
#include "ui/tk/dialogs.h"
#include "ui/tk/theme.h"
#include "ui/widgets/com_port_menu.h"
#include "ui/widgets/tooltip.h"

namespace portolan::test {
namespace {

class OutsideText : public TkTest {
  protected:
    void SetUp() override {
        TkTest::SetUp();
        char pattern[] = "/tmp/portolan-tk-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        marker = dir + "/x";
        texts = {"[exec touch " + marker + "]", "{unbalanced", "$env(HOME) \\n [set x 1",
                 "\"; exec touch " + marker + "; \"", "} [exec touch " + marker + "] {"};
        tk::use_theme(tk(), "portolan-light");
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        TkTest::TearDown();
    }
    std::string dir, marker;
    std::vector<std::string> texts;
};

TEST_F(OutsideText, ShownAsWrittenAndNeverRun) {
    tk::Variable chosen(tk(), "");
    // Its frame owns the chooser; it is destroyed before `chosen` goes.
    ComPortMenu& chooser = *ComPortMenu::create(tk(), ".", chosen);
    tk().call({"pack", chooser.path(), "-padx", 10, "-pady", 10});
    std::vector<ComMenuOption> options;
    for (const std::string& text : texts) {
        const std::string label = tk().new_path(".", "label");
        tk().call({"ttk::label", label, "-text", text});
        tk().call({"pack", label, "-anchor", "w", "-padx", 10});
        ToolTip::attach(tk(), label, text, 1);
        options.push_back({text, text + " (занят)", true, ""});
    }
    tk().call({"wm", "title", ".", texts[0]});
    chooser.set_options(options);
    tk().update();
    screenshot(tk(), ".", "outside_text");

    const auto labels = tk().split_list(tk().call_obj({"winfo", "children", "."}));
    std::size_t index = 0;
    for (const std::string& label : labels) {
        if (tk().call({"winfo", "class", label}) != "TLabel") {
            continue;
        }
        const std::string& text = texts.at(index);
        EXPECT_EQ(tk().call({label, "cget", "-text"}), text);
        // The tooltip shows it too.
        tk().call({"event", "generate", label, "<Enter>"});
        ASSERT_TRUE(wait_until([&] {
            for (const auto& child : tk().split_list(tk().call_obj({"winfo", "children", label}))) {
                if (tk().exists(child + ".label")) {
                    return tk().call({child + ".label", "cget", "-text"}) == text;
                }
            }
            return false;
        })) << text;
        tk().call({"event", "generate", label, "<Leave>"});

        // The menu entry shows it and picking it stores it unchanged.
        EXPECT_EQ(tk().call({chooser.menu(), "entrycget", static_cast<int>(index), "-label"}),
                  text + " (занят)");
        tk().call({chooser.menu(), "invoke", static_cast<int>(index)});
        EXPECT_EQ(chosen.get(), text);
        ++index;
    }
    EXPECT_EQ(index, texts.size());
    EXPECT_EQ(tk().call({"wm", "title", "."}), texts[0]);

    // A message box with the text, confirmed by the test.
    std::string shown;
    keep_trying([&] {
        const std::string box = find_window(tk(), "Dialog");
        if (box.empty()) {
            return false;
        }
        shown = tk().call({box + ".msg", "cget", "-text"});
        tk().call({box + ".ok", "invoke"});
        return true;
    });
    tk::show_warning(tk(), texts[1], texts[0], ".");
    EXPECT_EQ(shown, texts[0]);

    tk().update();
    EXPECT_FALSE(std::filesystem::exists(marker)) << "outside text ran as Tcl";
    tk().call({"destroy", chooser.path()});
}

// Any client of the X display could run Tcl in the program through Tk's `send`; another Tk
// process on the same display finds no interpreter of ours and gets an error.
TEST_F(OutsideText, HostileSendFromAnotherTkProcessIsRefused) {
    const std::string name = tk().call({"tk", "appname"});
    const std::string script = dir + "/sender.tcl";
    const std::string answer = dir + "/answer";
    std::ofstream(script) << "wm withdraw .\n"
                             "set out [open [lindex $argv 1] w]\n"
                             "if {[catch {send -- [lindex $argv 0] {set ::sent 1}} msg]} {\n"
                             "  puts $out \"refused: $msg\"\n"
                             "} else { puts $out ran }\n"
                             "close $out\n"
                             "exit\n";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execlp("wish8.6", "wish8.6", script.c_str(), name.c_str(), answer.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    // Our loop runs meanwhile, so a `send` that reached us would be answered, not hang.
    EXPECT_TRUE(wait_until([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                           std::chrono::seconds(20)));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(answer);
    std::string line;
    std::getline(in, line);
    EXPECT_TRUE(line.starts_with("refused: ")) << line;
    EXPECT_EQ(tk().call({"info", "exists", "::sent"}), "0");
}

}  // namespace
}  // namespace portolan::test
