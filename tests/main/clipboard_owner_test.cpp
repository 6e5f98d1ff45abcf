// Another program owns the clipboard and answers late: while Tk waits for it, it runs its event
// loop, so a timer that is due fires in the middle of whatever asked. Drawing the table must never
// ask; the status tick asks first, in a step of its own.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/main/main_window_fixture.h"

namespace portolan::testing {
namespace {

class SlowClipboardOwner {
  public:
    // A second Tk process that takes the clipboard and answers every request `delay_ms` late.
    SlowClipboardOwner(const std::filesystem::path& dir, int delay_ms) {
        const std::string script = (dir / "owner.tcl").string();
        ready_ = dir / "owner.ready";
        std::ofstream(script) << "wm withdraw .\n"
                                 "proc answer {offset max} {\n"
                                 "  after "
                              << delay_ms
                              << "\n"
                                 "  return plain\n"
                                 "}\n"
                                 "selection handle -selection CLIPBOARD . answer\n"
                                 "selection own -selection CLIPBOARD .\n"
                                 "close [open [lindex $argv 0] w]\n";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("wish8.6", "wish8.6", script.c_str(), ready_.c_str(), nullptr);
            ::_exit(127);
        }
    }
    ~SlowClipboardOwner() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return std::filesystem::exists(ready_); }

  private:
    std::filesystem::path ready_;
    pid_t pid_ = -1;
};

TEST_F(MainWindowTest, HostileSlowClipboardOwnerRunsNothingInsideADrawing) {
    build(doc(Json::array({stored_row(row_id('a'), "Пресс", "127.0.0.2")})));
    SlowClipboardOwner owner(dir.path(), 300);
    ASSERT_TRUE(wait_until([&] { return owner.ready(); }, std::chrono::seconds(20)));

    tk().call({"after", "0", "set", "::fired", "1"});
    app->clipboard_may_have_changed();
    app->steps()._refresh_table();
    EXPECT_EQ(tk().call({"info", "exists", "::fired"}), "0") << "a timer ran inside the drawing";

    // The tick's own read waits for the owner, and the due timer runs meanwhile.
    app->steps()._update_status();
    EXPECT_EQ(tk().call({"info", "exists", "::fired"}), "1");
    EXPECT_FALSE(enabled("paste"));
}

}  // namespace
}  // namespace portolan::testing
