// The main window in a real Tk over the controller on fakes: timers on virtual time, sessions,
// COM environment and configuration in memory, the Tk view as the window.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control/main/main_steps.h"
#include "tests/control/fakes/fakes.h"
#include "tests/gui/harness.h"
#include "tests/support/temp_dir.h"
#include "ui/main/main_window.h"

namespace portolan::testing {

// Stands between the window and the controller: records the table commands that the buttons
// and keys call, and hands the selection change, the log panel, About and the guard on.
class CommandRecorder : public MainCommands {
  public:
    // Takes shared ownership of the controller, so the recorder keeps it alive until the recorder
    // itself is released.
    explicit CommandRecorder(std::shared_ptr<MultiPortApp> app) : app_(std::move(app)) {}
    // The table commands just append their own name and do not reach the controller, so a test
    // compares `calls` with the expected order while no row changes.
    void add_port() override { calls.push_back("add_port"); }
    void edit_selected_port() override { calls.push_back("edit_selected_port"); }
    void delete_selected_port() override { calls.push_back("delete_selected_port"); }
    void copy_selected_port() override { calls.push_back("copy_selected_port"); }
    void paste_copied_port() override { calls.push_back("paste_copied_port"); }
    void create_pair_for_selected() override { calls.push_back("create_pair_for_selected"); }
    void start_selected_ports() override { calls.push_back("start_selected_ports"); }
    void stop_selected_ports() override { calls.push_back("stop_selected_ports"); }
    void check_selected_ports() override { calls.push_back("check_selected_ports"); }
    // The path is ignored, and false tells the caller that nothing was imported.
    bool import_settings(std::optional<std::string>) override {
        calls.push_back("import_settings");
        return false;
    }
    bool export_settings(std::optional<std::string>) override {
        calls.push_back("export_settings");
        return false;
    }
    void toggle_log_panel() override { app_->toggle_log_panel(); }
    void show_about() override { app_->show_about(); }
    void _update_action_buttons() override { app_->_update_action_buttons(); }
    void clipboard_may_have_changed() override { app_->clipboard_may_have_changed(); }
    // An exception that left this noexcept method would end the test process, so catching is left
    // to the controller's guard.
    void run_guarded(const std::function<void()>& fn) noexcept override { app_->run_guarded(fn); }
    std::vector<std::string> calls;

  private:
    std::shared_ptr<MultiPortApp> app_;
};

// Repeats one letter 32 times, so row_id('a') and row_id('b') are distinct ids of equal length.
inline std::string row_id(char c) {
    return std::string(32, c);
}

// Tests call build() first, change the controller's state, refresh the table and then read the
// result back from Tk through the helpers below.
class MainWindowTest : public test::TkTest {
  protected:
    // The window's variables and images must go before the interpreter does.
    void TearDown() override {
        // The recorder holds its own pointer to the controller and the controller was given the
        // window, so they are let go in that order, before the base class ends Tk.
        commands.reset();
        app.reset();
        window.reset();
        test::TkTest::TearDown();
    }
    void build(const Json& doc,
               const std::string& icon = PORTOLAN_SOURCE_DIR "/assets/portolan.png") {
        // The fakes are filled before the controller is created from their services, so it starts
        // with these rows and ports.
        fakes.config->document = doc;
        fakes.com->existing.insert("/opt/setupc.exe");
        // Rows with ports beyond COM27 have no existing pair here; tests use COM30 and COM31 to
        // get the "not created" state.
        fakes.com->details = {{"COM20", ""}, {"COM21", ""}, {"COM22", ""}, {"COM23", ""},
                              {"COM24", ""}, {"COM25", ""}, {"COM26", ""}, {"COM27", ""}};
        window = std::make_shared<MainWindow>(tk());
        window->header_icon_path = icon;
        AppServices services = fakes.services();
        services.view = window;
        app = MultiPortApp::create(services);
        commands = std::make_shared<CommandRecorder>(app);
        // The window calls the recorder while the controller drives the window directly: a button
        // press is recorded, a refresh is real.
        window->attach(commands);
        tk().update();
    }
    static Json doc(Json rows) {
        return Json{{"setupc_path", "/opt/setupc.exe"}, {"ports", std::move(rows)}};
    }
    std::shared_ptr<FakeSession> session(const std::string& id) {
        // The cast gives null when the table's session is not a FakeSession.
        return std::dynamic_pointer_cast<FakeSession>(app->device_table().session(id));
    }
    // The row's session runs and its device answered: the row shows as connected.
    void make_online(const std::string& id) {
        // The row must already be in the device table, because the result of find() is
        // dereferenced at once.
        PortConfig cfg = *app->device_table().find(id);
        ASSERT_TRUE(session(id)->start(cfg, Json::object(), nullptr));
        HealthRecord health;
        health.online = true;
        health.state = "Подключено";
        health.last_check = fakes.clock->now();
        // This changes the stored state; tests call _refresh_table() afterwards to bring it to the
        // table.
        app->steps().state()->devices.set_health(id, health);
    }
    std::vector<std::string> item_values(const std::string& id) {
        // The values come in column order: 0 is enabled, 1 the name, 6 the line, 7 the state and 8
        // the traffic.
        return tk().split_list(tk().call_obj({window->tree(), "item", id, "-values"}));
    }
    std::string item_tag(const std::string& id) {
        return tk().call({window->tree(), "item", id, "-tags"});
    }
    std::vector<std::string> table_ids() {
        return tk().split_list(tk().call_obj({window->tree(), "children", ""}));
    }
    bool enabled(const std::string& key) {
        return tk().call({window->action_button(key), "instate", "!disabled"}) == "1";
    }
    std::vector<std::string> log_texts() {
        std::vector<std::string> out;
        const std::string all = tk().call({window->log_text(), "get", "1.0", "end"});
        std::size_t start = 0;
        while (start < all.size()) {
            std::size_t end = all.find('\n', start);
            if (end == std::string::npos) {
                end = all.size();
            }
            std::string line = all.substr(start, end - start);
            // Lines that do not start with '[' or have no more than 22 bytes are skipped; a
            // 30-byte entry yields its last 8 bytes.
            if (line.size() > 22 && line[0] == '[') {
                out.push_back(line.substr(22));
            }
            // Without a final newline `end` is the text's size, so this step goes past it and ends
            // the loop.
            start = end + 1;
        }
        return out;
    }

    TempDir dir;
    // Declared after `dir`, since it is built from that directory's path.
    Fakes fakes{dir.path()};
    std::shared_ptr<MainWindow> window;
    std::shared_ptr<MultiPortApp> app;
    std::shared_ptr<CommandRecorder> commands;
};

}  // namespace portolan::testing
