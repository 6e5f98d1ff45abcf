#include "tests/gui/harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <spawn.h>
#include <cstdlib>
#include <filesystem>

#include "core/errors.h"
#include "tests/support/xvfb_server.h"

extern char** environ;

namespace portolan::test {

void TkTest::SetUp() {
    // Each test process draws on its own server: parallel tests on one display would cover each
    // other's windows (screenshots), fight over grabs and steal focus.
    try {
        static XvfbServer server(screen());
    } catch (const std::exception& e) {
        FAIL() << "GUI test needs Xvfb (scripts/setup installs it): " << e.what();
    }
    tk_ = std::make_unique<tk::Interp>();
    tk_->set_error_sink([this](const std::string& text) { errors.push_back(text); });
    // Events reach only viewable windows, so the main window stays mapped for the tests.
    tk_->call({"wm", "geometry", ".", "+40+40"});
}

void TkTest::TearDown() {
    tk_.reset();
    EXPECT_TRUE(errors.empty()) << "errors reported by callbacks: "
                                << ::testing::PrintToString(errors);
}

bool TkTest::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (!tk_->do_one_event(false)) {
            usleep(2000);
        }
    }
    return true;
}

void TkTest::run_for(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    wait_until([&] { return std::chrono::steady_clock::now() >= deadline; }, time * 2);
}

void TkTest::keep_trying(std::function<bool()> attempt) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, attempt = std::move(attempt), deadline, weak = std::weak_ptr(step)] {
        if (attempt()) {
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "keep_trying: gave up after 5 s";
            // Unblock the modal wait that the test is stuck in.
            for (const std::string& child :
                 tk_->split_list(tk_->call_obj({"winfo", "children", "."}))) {
                if (tk_->call({"winfo", "toplevel", child}) == child) {
                    tk_->call({"destroy", child});
                }
            }
            return;
        }
        if (auto again = weak.lock()) {
            tk_->after(10, [again] { (*again)(); });
        }
    };
    tk_->after(10, [step] { (*step)(); });
}

std::size_t callback_commands(tk::Interp& tk) {
    return tk.split_list(tk.call_obj({"info", "commands", "::portolan_cb*"})).size();
}

std::string find_window(tk::Interp& tk, const std::string& cls, const std::string& root) {
    for (const std::string& child : tk.split_list(tk.call_obj({"winfo", "children", root}))) {
        if (tk.call({"winfo", "class", child}) == cls) {
            return child;
        }
        if (std::string found = find_window(tk, cls, child); !found.empty()) {
            return found;
        }
    }
    return {};
}

namespace {

// Saves the X window `id` as <build>/screenshots/<name>.png with import (imagemagick).
std::string import_window(const std::string& id, const std::string& what, const std::string& name) {
    const std::filesystem::path dir = PORTOLAN_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    const std::string file = (dir / (name + ".png")).string();
    std::vector<std::string> argv{"import", "-window", id, file};
    std::vector<char*> args;
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "import", nullptr, nullptr, args.data(), environ) != 0) {
        throw RuntimeError("cannot run import (imagemagick) for a screenshot");
    }
    int status = 0;
    // import talks to the X server only; our event loop need not run meanwhile.
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !std::filesystem::exists(file)) {
        throw RuntimeError("screenshot of " + what + " failed");
    }
    return file;
}

}  // namespace

std::string screenshot(tk::Interp& tk, const std::string& path, const std::string& name) {
    // Nothing may cover the window: import reads the screen.
    tk.call({"raise", tk.call({"winfo", "toplevel", path})});
    tk.update();
    return import_window(tk.call({"winfo", "id", path}), path, name);
}

std::string screenshot_screen(tk::Interp& tk, const std::string& name) {
    tk.update();
    return import_window("root", "the screen", name);
}

}  // namespace portolan::test
