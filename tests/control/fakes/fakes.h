// Fakes of the main window controller's services, shared by every controller test: a recording
// view, timers on virtual time, a step-by-step worker launcher, sessions that keep the session
// contract, a scripted device client, a scripted COM environment and an in-memory configuration.
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/main/main_steps.h"
#include "core/clock.h"
#include "tests/control/fakes/row_arrange.h"

namespace portolan::testing {

// The window operations both windows' fake views record: shows and hides go to `calls`.
template <class View>
class RecordingWindowView : public View {
  public:
    void withdraw() override { calls.push_back("withdraw"); }
    void deiconify() override { calls.push_back("deiconify"); }
    void lift() override { calls.push_back("lift"); }
    void focus_force() override { calls.push_back("focus_force"); }
    void destroy_window() override { destroyed = true; }
    void bind_close_request(std::function<void()> handler) override {
        close_handler = std::move(handler);
    }
    bool destroyed = false;
    std::vector<std::string> calls;
    std::function<void()> close_handler;
};

class FakeView : public RecordingWindowView<MainView> {
  public:
    struct Box {
        std::string kind, title, text;
    };
    void build_ui() override { built = true; }
    void show_info(const std::string& t, const std::string& x) override { box({"info", t, x}); }
    void show_warning(const std::string& t, const std::string& x) override {
        box({"warning", t, x});
    }
    void show_error(const std::string& t, const std::string& x) override { box({"error", t, x}); }
    bool ask_yes_no_default_no(const std::string& t, const std::string& x) override {
        ++default_no_questions;
        return ask_yes_no(t, x);
    }
    bool ask_yes_no(const std::string& t, const std::string& x) override {
        box({"question", t, x});
        if (!yes_no_answers.empty()) {
            const bool answer = yes_no_answers.front();
            yes_no_answers.pop_front();
            return answer;
        }
        return answer_yes;
    }
    void log_panel_append(const std::string& text) override;
    void log_panel_drop_first_lines(std::size_t count) override;
    std::size_t log_panel_line_count() const override { return panel.size(); }
    void render_table(const std::vector<TableRow>& rows) override {
        if (fail_renders > 0) {
            --fail_renders;
            throw std::runtime_error("invalid command name \".tree\"");
        }
        table = rows;
        ++renders;
    }
    void set_action_enabled(const std::string& key, bool enabled) override {
        actions[key] = enabled;
    }
    bool has_toolbar() const override { return built; }
    std::vector<std::string> selection() const override { return selected; }
    std::string focused() const override { return focus; }

    // ---- Table commands: scripted port dialog, clipboard and file choosers ------------------
    struct DialogCall {
        std::string title;
        PortConfig port;
        PortDialogComState com_state;
    };
    std::optional<PortSettings> ask_port_dialog(const std::string& title, const PortConfig& port,
                                                const PortDialogComState& com_state) override {
        dialogs.push_back({title, port, com_state});
        if (on_dialog) {
            on_dialog();
        }
        if (dialog_answers.empty()) {
            return std::nullopt;
        }
        auto answer = dialog_answers.front();
        dialog_answers.pop_front();
        return answer;
    }
    std::optional<std::string> clipboard_text() override {
        ++clipboard_reads;
        if (on_clipboard_read) {
            on_clipboard_read();
        }
        return clipboard;
    }
    void set_clipboard_text(const std::string& text) override {
        if (clipboard_write_fails) {
            throw std::runtime_error("CLIPBOARD selection doesn't exist");
        }
        clipboard = text;
    }
    std::optional<std::string> ask_save_path(const std::string& title, const std::string& ext,
                                             const FileTypes& types) override {
        file_dialogs.push_back({"save", title, ext, types});
        return save_path;
    }
    std::optional<std::string> ask_open_path(const std::string& title,
                                             const FileTypes& types) override {
        file_dialogs.push_back({"open", title, "", types});
        return open_path;
    }
    void select_row(const std::string& id) override { selected = {id}; }
    void focus_row(const std::string& id) override { focus = id; }

    // A message box: recorded, then `on_box` runs as if the event loop ran while it was open.
    void box(const Box& shown) {
        boxes.push_back(shown);
        if (on_box) {
            on_box(shown);
        }
    }
    std::function<void(const Box&)> on_box;
    int fail_renders = 0;
    int default_no_questions = 0;
    std::deque<bool> yes_no_answers;  // answered first; answer_yes once empty
    std::deque<std::optional<PortSettings>> dialog_answers;  // none once empty
    std::function<void()> on_dialog;                         // runs while the dialog is "open"
    std::vector<DialogCall> dialogs;
    std::optional<std::string> clipboard;
    int clipboard_reads = 0;
    std::function<void()> on_clipboard_read;  // runs while the read waits for the owner
    bool clipboard_write_fails = false;
    struct FileDialogCall {
        std::string kind, title, extension;
        FileTypes types;
    };
    std::vector<FileDialogCall> file_dialogs;
    std::optional<std::string> save_path;
    std::optional<std::string> open_path;

    // The panel's lines without their timestamps ("[...] " cut off).
    std::vector<std::string> texts() const;

    bool built = false;
    bool answer_yes = false;
    int renders = 0;
    std::deque<std::string> panel;  // one entry per panel line
    std::vector<Box> boxes;
    std::vector<TableRow> table;
    std::map<std::string, bool> actions;
    std::vector<std::string> selected;
    std::string focus;
};

// Timers on virtual milliseconds; nothing fires until advance().
class ManualScheduler : public Scheduler {
  public:
    TimerId after(int delay_ms, std::function<void()> fn) override;
    void cancel(const TimerId& id) override;
    // Runs every timer due up to now + ms, in due order (ties in arming order).
    void advance(long long ms);
    // Due times (relative to now) of the pending timers, in due order.
    std::vector<long long> pending_delays() const;
    std::size_t pending() const { return timers_.size(); }
    long long now_ms() const { return now_; }
    // Tk refuses nothing on cancel; set this to act like a toolkit that does.
    bool throw_on_unknown_cancel = false;

  private:
    struct Timer {
        long long due;
        long long seq;
        std::function<void()> fn;
    };
    long long now_ = 0;
    long long seq_ = 0;
    std::map<TimerId, Timer> timers_;
};

class StepLauncher : public WorkerLauncher {
  public:
    void launch(const std::string& name, std::function<void()> job) override;
    // Runs the oldest waiting job on the calling thread; false when none waits.
    bool run_next();
    void run_all();
    std::size_t waiting() const;
    bool fail_launch = false;
    std::vector<std::string> names;

  private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};

// Keeps the session contract: the generation grows by one at every start attempt and every
// stop; a stop naming a generation that is not current does nothing; a failed start leaves the
// session not running with its error; fail_pump() gives "running with the stop event set".
class FakeSession : public BridgeSession {
  public:
    FakeSession(SessionFactory::LogCallback log_cb, SessionFactory::StatusCallback status_cb)
        : log_cb_(std::move(log_cb)), status_cb_(std::move(status_cb)) {}
    bool start(const PortConfig& cfg, const Json& device_status,
               const Event* cancel_event) override;
    std::optional<std::int64_t> stop(std::optional<std::int64_t> expected_generation) override;
    bool observe_device_boot(const Json&, std::int64_t) override { return false; }
    bool observe_device_peer(const Json&, std::int64_t) override { return false; }
    BridgeSnapshot snapshot() const override;
    bool running() const override;
    bool stop_event_set() const override;
    void set_last_error(const std::string& text) override;
    void log(const std::string& text) const override { log_cb_(text); }

    void fail_pump();
    void emit_status() const { status_cb_(); }
    std::int64_t generation() const;
    int stops() const;
    std::optional<std::string> fail_next_start;
    // Calls made while the calling thread held the device table's lock (must stay 0).
    int calls_under_table_lock() const { return under_lock_.load(); }

  private:
    void note_call() const;
    SessionFactory::LogCallback log_cb_;
    SessionFactory::StatusCallback status_cb_;
    mutable std::mutex mutex_;
    bool running_ = false;
    bool stop_event_ = false;
    std::int64_t generation_ = 0;
    int stops_ = 0;
    std::string last_error_;
    mutable std::atomic<int> under_lock_{0};
};

class FakeSessionFactory : public SessionFactory {
  public:
    BridgeSessionPtr create(LogCallback log_cb, StatusCallback status_cb) override;
    std::vector<std::shared_ptr<FakeSession>> made;
};

class FakeDeviceClient : public DeviceClient {
  public:
    void login() override {}
    Json get_status() override { return status; }
    Json get_bridge() override { return bridge; }
    std::string disconnect_bridge_clients() override { return "OK"; }
    Json wait_bridge_listening(double) override { return bridge; }
    std::string set_bridge(const PortConfig&, bool) override { return "OK"; }
    Json status = Json::object();
    Json bridge = Json::object();
};

class FakeDeviceClientFactory : public DeviceClientFactory {
  public:
    DeviceClientPtr create(const std::string& host, const std::string&, double) override {
        hosts.push_back(host);
        return std::make_unique<FakeDeviceClient>();
    }
    std::vector<std::string> hosts;
};

class FakeComEnvironment : public ComEnvironment {
  public:
    ComPortDetails list_com_port_details() override { return details; }
    std::vector<std::string> list_com_ports() override { return live_ports; }
    std::string find_setupc_nearby() override {
        ++searches;
        return found_setupc;
    }
    bool path_exists(const std::string& path) override { return existing.contains(path); }
    Com0comPortInfo query_com0com_port_info(const std::string& path) override {
        queried.push_back(path);
        if (listing_failure) {
            std::rethrow_exception(listing_failure);
        }
        return pairs;
    }
    SetupcRunResult run_setupc(const std::string&, const std::vector<std::string>&, int) override {
        return {};
    }
    ComPortDetails details;
    std::vector<std::string> live_ports;
    std::string found_setupc;
    std::set<std::string> existing;
    Com0comPortInfo pairs;
    std::exception_ptr listing_failure;
    std::vector<std::string> queried;
    int searches = 0;
};

class MemoryConfigStorage : public ConfigStorage {
  public:
    ConfigLoad load() override { return {document, notice}; }
    void save(const Json& doc) override;
    Json document = Json::object();
    std::optional<std::string> notice;
    std::vector<Json> saves;
    bool fail_saves = false;
};

// The services wired to fresh fakes; the log file lies in `log_dir`.
struct Fakes {
    explicit Fakes(const std::filesystem::path& log_dir);
    AppServices services() const;

    std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<StepLauncher> launcher = std::make_shared<StepLauncher>();
    std::shared_ptr<FakeSessionFactory> sessions = std::make_shared<FakeSessionFactory>();
    std::shared_ptr<FakeDeviceClientFactory> devices = std::make_shared<FakeDeviceClientFactory>();
    std::shared_ptr<FakeComEnvironment> com = std::make_shared<FakeComEnvironment>();
    std::shared_ptr<MemoryConfigStorage> config = std::make_shared<MemoryConfigStorage>();
    std::filesystem::path log_path;
    // The pair tool's time limit and the start's delay after it.
    int pair_tool_timeout_sec = AppServices{}.pair_tool_timeout_sec;
    int pair_start_delay_ms = AppServices{}.pair_start_delay_ms;
};

// A stored row for config documents: id, name, host, COM pair, enabled.
Json stored_row(const std::string& id, const std::string& name, const std::string& host,
                const std::string& user_com = "COM20", const std::string& bridge_com = "COM21",
                bool enabled = true);

}  // namespace portolan::testing
