// The main window's controller: the device table and its per-port state, the message pump, the
// four timer chains, the event log, the configuration sync, the COM inventory cache and the
// duplicate address rule. It draws nothing and links no toolkit: every side effect goes through
// the services below, so the program passes its Tk window, Tk timers, threads, bridge sessions,
// device clients, the comports/ functions and config.json, and tests pass fakes.
//
// Everything runs on the UI thread except what AppState (shared with the workers) offers.
// Each timer job and each queued message runs guarded: a failure is logged as one line and the
// chain re-arms while the window is not closing, so one bad message cannot stop the window.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "control/common/event_log_writer.h"
#include "control/main/app_services.h"
#include "control/main/close/close_flow.h"
#include "control/main/com_cache.h"
#include "control/main/main_commands.h"
#include "control/main/orchestration/orchestration.h"
#include "control/main/table/table_commands.h"
#include "control/main/table/table_context.h"
#include "control/main/window_log_panel.h"

namespace portolan {

// The roles (orchestration, table commands, closing) see the controller only as their contexts.
class MultiPortApp final : public MainCommands,
                           private TableContext,
                           private OrchestrationContext,
                           private CloseContext,
                           public std::enable_shared_from_this<MultiPortApp> {
  public:
    // ---- What the entry calls -------------------------------------------------------------
    // Builds the window's state in the fixed order (configuration, queue, rows, COM inventory,
    // widgets, first COM scan, sessions, duplicate rule, first table fill, the four timers, the
    // close handler, the start-up line).
    static std::shared_ptr<MultiPortApp> create(AppServices services);
    ~MultiPortApp() override;
    MultiPortApp(const MultiPortApp&) = delete;
    MultiPortApp& operator=(const MultiPortApp&) = delete;
    bool closing() const override { return state_->_closing.load(); }
    // The orderly exit: final save, rows stopped, window destroyed. When the save fails and
    // `ask_when_unsaved` holds, the user is told and may keep the program open.
    void exit_program(bool ask_when_unsaved = true) { close_.exit_program(ask_when_unsaved); }
    // What is left of the exit once the display is gone: the final save and the rows stopped,
    // nothing shown. Never fails.
    void shutdown_without_window() noexcept { close_.shutdown_without_window(); }

    // ---- What the window calls (MainCommands) -------------------------------------------
    void add_port() override { table_.add_port(); }
    void edit_selected_port() override { table_.edit_selected_port(); }
    void delete_selected_port() override { table_.delete_selected_port(); }
    void copy_selected_port() override { table_.copy_selected_port(); }
    void paste_copied_port() override { table_.paste_copied_port(); }
    void create_pair_for_selected() override { table_.create_pair_for_selected(); }
    void start_selected_ports() override { table_.start_selected_ports(); }
    void stop_selected_ports() override { table_.stop_selected_ports(); }
    void check_selected_ports() override { table_.check_selected_ports(); }
    bool export_settings(std::optional<std::string> path = std::nullopt) override {
        return table_.export_settings(std::move(path));
    }
    bool import_settings(std::optional<std::string> path = std::nullopt) override {
        return table_.import_settings(std::move(path));
    }
    void clipboard_may_have_changed() override { table_.clipboard_may_have_changed(); }
    void toggle_log_panel() override { log_panel_.toggle_log_panel(); }
    void show_about() override;
    void _update_action_buttons() override;
    void run_guarded(const std::function<void()>& fn) noexcept override;

    static constexpr std::size_t LOG_PANEL_MAX_LINES = 5000;
    static constexpr int POLL_MS = 150;
    static constexpr int STATUS_MS = 800;
    // The rows and their run-time records, to read.
    const DeviceTable& device_table() const { return state_->devices; }
    // The steps the timers, the queue and the close handler run, for a test that drives one of
    // them alone (main_steps.h). A window and the program never use it.
    class Steps;
    Steps steps();

  private:
    // For std::make_shared only: create() is the way in, since no one else can name a Key.
    struct Key {
        explicit Key() = default;
    };

  public:
    MultiPortApp(Key, AppServices services);

  private:
    // ---- What the roles see of the controller (rows_context.h, table_context.h,
    // orchestration_context.h, close_context.h)
    // ------------------------------------------------------------------------
    DeviceTable& devices() override { return state_->devices; }
    const DeviceTable& devices() const { return state_->devices; }
    MainView& view() override { return *services_.view; }
    // The window side of the view (header, log panel, close question, tray), or null.
    MainWindowView* window_view() const override;
    WorkerContext worker_context() const override;
    ComEnvironment& com() override { return *services_.com; }
    int pair_tool_timeout_sec() const override { return services_.pair_tool_timeout_sec; }
    int pair_start_delay_ms() const override { return services_.pair_start_delay_ms; }
    bool launch_pair_install(PairInstall install) override;
    bool hide_to_tray(std::unique_ptr<TrayHandle>& tray) override;
    void mark_closing() noexcept override { state_->_closing.store(true); }
    double now() const override { return services_.clock->now(); }
    // One event log line to the file and the panel. Never fails.
    void log(const std::string& text) noexcept override;
    TimerId _schedule(int delay_ms, std::function<void()> callback) override;
    // Hands `job` to a new worker thread; false (and one logged line) when none can start.
    bool launch_worker(const std::string& name, std::function<void()> job) override;
    void save_config() override;
    // Draws the table from the rows as they are; changes nothing.
    void _refresh_table();
    void _rows_changed() override;
    // Whether the row's pair is there now (the live serial-port list, not the cached inventory).
    bool _com_pair_exists(const PortConfig& port) override;
    // Switches a duplicate-address row off (not running) and gives it the rule's record.
    void _mark_duplicate_row(const PortRow& row) override;
    // Start, stop, checks and the automatic pass.
    Orchestration& orchestration() override { return orchestration_; }
    const ComInventory& com_inventory() const override { return coms_.inventory(); }
    // Reads the COM inventory again (the serial-port list and the pair tool's listing), logs it
    // and draws the table. The pump does on RefreshPortsMessage. False when the tool could not
    // list its pairs: that is logged, and the pairs of its last listing stay.
    bool refresh_ports() override;
    std::vector<PortRow> _selected_ports() const override;
    bool _disable_duplicate_hosts(bool auto_save = false) override;
    void _cancel_after_callbacks() override;
    // Teardown: closing, every row forgotten and its session stopped, the window destroyed.
    void destroy() override;

    // ---- Construction and the status tick (multi_port_app.cpp) -----------------------------
    void construct();
    void _update_status();

    // ---- Rows kept in step (port_state.cpp, duplicate_rule.cpp) -----------------------------
    // The one reconcile step: every row has its session, rows that left lose theirs, and the
    // duplicate-address rule is applied (and saved when it switched a row off). The status
    // timer runs it before each drawing; a command that changed rows runs it through
    // _rows_changed().
    void _reconcile_rows();
    void _ensure_bridges();
    // A new row's session, with its callbacks bound to the row id.
    BridgeSessionPtr make_session(const std::string& port_id);
    bool _disable_duplicate_hosts(const std::set<std::string>& keys, bool auto_save);
    std::set<std::string> _duplicate_host_keys() const;
    // The duplicate-address health record of a row, stamped now.
    HealthRecord duplicate_health_record(const PortConfig& port) const;

    // ---- The pump (message_pump.cpp) -----------------------------------------
    // Inside a drain the table refresh a message asks for waits for the drain's end; a message
    // applied alone refreshes at once.
    void _poll_queue();
    void apply_message(const QueueMessage& message);
    // What the pump applies beside the kinds both windows share (window_pump.h).
    template <class Window, class Message>
    friend void apply_window_message(Window& window, const Message& message);
    void show_status(const StatusMessage& message);
    void restore_from_tray() { close_.restore_from_tray(); }
    void apply_own(const StopResult& result);
    void apply_own(const StartResult& result);
    void apply_own(const HealthResult& result);
    void apply_own(const StartPortMessage& message);
    void _refresh_after_message();

    // ---- Saving (config_sync.cpp) -----------------------------------------------------------
    // One row's running flag, saved at once.
    void _set_port_last_running(const std::string& port_id, bool running);
    void write_config();
    void _sync_last_running_from_bridges();
    void _note_save_failure(const std::string& error);

    PortRow _find_port(const std::string& port_id) const { return state_->_find_port(port_id); }
    WindowLogPanel& log_panel() { return log_panel_; }

    AppServices services_;
    AppStatePtr state_;
    std::set<TimerId> _after_ids;
    EventLogWriter event_log_{LOG_PANEL_MAX_LINES};
    ComCache coms_{services_.com};
    WindowLogPanel log_panel_;
    bool ui_built_ = false;
    // Set while the pump drains the queue; a refresh asked for meanwhile runs once at its end.
    bool draining_ = false;
    bool refresh_wanted_ = false;
    bool save_failing_ = false;
    bool save_failure_shown_ = false;
    // Declared last: they work on everything above.
    Orchestration orchestration_{*this};
    TableCommands table_{*this};
    CloseFlow close_{*this};
};

}  // namespace portolan
