// The portolan program as a user starts it: start-up failures end with status 1 and the error on
// standard error, and closing through the close question's exit ends with status 0.
// gtest before Xlib: Xlib's macros clash with gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"
#include "tests/tray/x_driver.h"

// Spawns the real binary in a private environment and judges it by its exit status, its standard
// error and the file it leaves behind. Each test builds a temporary folder first and the process
// second, so destruction runs in reverse and a child still running is killed before its folder
// goes. The two failure tests need no X server; the last one seeds a configuration, starts the
// program on a virtual display, finds its windows by title and drives them with a sent event and a
// click. Everything the child does is asynchronous, so each step polls with a limit before the
// next relies on it.
extern char** environ;

namespace portolan::testing {
namespace {

using namespace std::chrono_literals;

// One run of the program with its own environment; standard error goes to a file.
class Program {
  public:
    // The inherited environment is copied without the three variables the tests control, so a test
    // that leaves out DISPLAY really runs without one, even when the developer's shell has it set.
    Program(const std::filesystem::path& dir, std::vector<std::string> env) : err_(dir / "err") {
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string key = entry.substr(0, entry.find('='));
            if (key != "DISPLAY" && key != "APPDATA" && key != "PORTOLAN_COM_DIR") {
                env.push_back(entry);
            }
        }
        // These pointers refer to the strings inside `env`, so `env` must not grow from here until
        // the spawn call has returned. The list ends with a null pointer, as the spawn call
        // requires.
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both actions run in the child only: descriptor 2 goes to a fresh file, and the working
        // folder becomes the test's own. The test process keeps its own standard error and folder.
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        std::string path = PORTOLAN_BINARY;
        char* argv[] = {path.data(), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // A known status means the child was already reaped and its pid may belong to another process,
    // so the signal is sent only while no status is stored. Waiting after the kill leaves no
    // zombie.
    ~Program() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status once the program ended within `limit`, else none.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        // Polls without blocking. A child can be reaped only once, so the status is stored and a
        // later call still returns it. Death by a signal maps to 128 plus its number, for example
        // 137 for SIGKILL (9), which keeps a crash apart from the expected 0 and 1.
        const bool ended = wait_until(
            [&] {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                }
                return status_.has_value();
            },
            limit);
        return ended ? status_ : std::nullopt;
    }
    // Reads the file afresh on each call, so it can also explain a failure while the program is
    // still running.
    std::string error_text() const {
        std::ifstream file(err_);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

  private:
    std::filesystem::path err_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A regular file cannot have children, so creating `file/appdata` must fail. DISPLAY is absent
// here too, so getting OSError and not TclError proves that the data folder is handled before the
// display.
TEST(Entry, ADataFolderBelowARegularFileEndsWithStatusOneBeforeAnyWindow) {
    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    Program program(dir.path(), {"APPDATA=" + (dir.path() / "file" / "appdata").string()});
    // On a timeout the result is empty, which never equals 1, so a hang fails this check as well.
    EXPECT_EQ(program.wait(10s), 1);
    EXPECT_TRUE(program.error_text().starts_with("OSError: ")) << program.error_text();
}

TEST(Entry, NoDisplayEndsWithStatusOne) {
    TempDir dir;
    Program program(dir.path(), {"APPDATA=" + (dir.path() / "appdata").string()});
    EXPECT_EQ(program.wait(10s), 1);
    EXPECT_TRUE(program.error_text().starts_with("TclError: ")) << program.error_text();
}

// Top-level windows titled "Portolan".
std::vector<Window> portolan_windows(test::XDriver& x) {
    std::vector<Window> found;
    for (const Window window : x.children(x.root())) {
        char* name = nullptr;
        if (XFetchName(x.get(), window, &name) != 0 && name != nullptr) {
            // Requiring a viewable window skips those that already carry the title but are not yet
            // shown.
            if (std::string(name) == "Portolan" && x.viewable(window)) {
                found.push_back(window);
            }
            // Xlib allocates the name, and the caller has to release it whether or not it matched.
            XFree(name);
        }
    }
    return found;
}

// Below `window`, the middle one of the first three sibling windows with no children of their own,
// ordered left to right; None when there is no such row.
Window middle_of_three(test::XDriver& x, Window window) {
    const std::vector<Window> children = x.children(window);
    std::vector<Window> leaves;
    for (const Window child : children) {
        if (x.children(child).empty()) {
            leaves.push_back(child);
        }
    }
    // Siblings that have children are ignored in the count, and two or four leaves do not qualify.
    // Positions are relative to the shared parent, so they compare directly: leaves at x 200, 10
    // and 105 sort to 10, 105, 200 and the one at 105 is returned.
    if (leaves.size() == 3) {
        std::vector<std::pair<int, Window>> by_x;
        for (const Window leaf : leaves) {
            XWindowAttributes attrs{};
            XGetWindowAttributes(x.get(), leaf, &attrs);
            by_x.emplace_back(attrs.x, leaf);
        }
        std::sort(by_x.begin(), by_x.end());
        return by_x[1].second;
    }
    // No row at this level, so the search goes depth first and the first match ends it.
    for (const Window child : children) {
        if (const Window found = middle_of_three(x, child); found != None) {
            return found;
        }
    }
    return None;
}

TEST(Entry, ExitFromTheCloseQuestionSavesAndEndsWithStatusZero) {
    test::XvfbServer server;
    TempDir dir;
    const auto data = dir.path() / "appdata" / "Portolan";
    std::filesystem::create_directories(data);
    // Written before the launch so that the program finds it at start-up. It has no `last_running`
    // key, which the final check depends on.
    std::ofstream(data / "config.json")
        << R"({"ports":[{"id":"11111111111111111111111111111111","name":"A","host":"127.0.0.9",)"
           R"("user_com":"COM20","bridge_com":"COM21"}]})";
    Program program(dir.path(), {"DISPLAY=" + server.display_name(),
                                 "APPDATA=" + (dir.path() / "appdata").string(),
                                 "PORTOLAN_COM_DIR=" + (dir.path() / "com").string()});
    test::XDriver x;
    std::vector<Window> main;
    ASSERT_TRUE(wait_until([&] { return !(main = portolan_windows(x)).empty(); }, 10s))
        << program.error_text();

    // The window manager's close request.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = main.front();
    event.xclient.message_type = XInternAtom(x.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected. The flush pushes the buffered request out.
    XSendEvent(x.get(), main.front(), False, NoEventMask, &event);
    XFlush(x.get());

    Window dialog = None;
    ASSERT_TRUE(wait_until(
        [&] {
            // The dialog has the same title as the main window, so it is recognised by being a
            // different window.
            for (const Window w : portolan_windows(x)) {
                if (w != main.front()) {
                    dialog = w;
                }
            }
            return dialog != None;
        },
        10s));
    // Its buttons are the row of three child windows side by side; the middle one is
    // "Закрыть программу".
    Window exit_button = None;
    ASSERT_TRUE(wait_until(
        [&] {
            exit_button = middle_of_three(x, dialog);
            // A button can exist before it is shown, and a click then would miss it.
            return exit_button != None && x.viewable(exit_button);
        },
        10s));
    const auto [width, height] = x.size(exit_button);
    x.move_to(exit_button, width / 2, height / 2);
    x.click(1);
    const auto pressed = std::chrono::steady_clock::now();
    EXPECT_EQ(program.wait(10s), 0) << program.error_text();
    // Tighter than the 10 s wait: a slow but successful exit still fails.
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 3s);
    std::ifstream saved(data / "config.json");
    std::stringstream text;
    text << saved.rdbuf();
    // The seeded file lacked this key, so finding it shows that the program rewrote the file.
    EXPECT_NE(text.str().find("\"last_running\": false"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace portolan::testing
