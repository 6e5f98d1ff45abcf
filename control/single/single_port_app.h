// The single-port window's controller: one device, one virtual COM pair, one bridge session, the
// flat configuration, its own queue, pump (150 ms), status tick (800 ms) and one automatic start
// 700 ms after construction. It draws nothing and links no toolkit; the window is a thin view
// (single_port_view.h) and every other side effect comes through the controller's services.
//
// Everything runs on the UI thread except what SharedState offers: workers and the session's
// callbacks own that state through std::shared_ptr and never hold the window. Each timer job and
// each queued message runs guarded, and both chains re-arm whatever happened, until the exit.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "control/common/com_environment.h"
#include "control/common/config_storage.h"
#include "control/common/device_client_factory.h"
#include "control/common/event_log_file.h"
#include "control/common/event_log_writer.h"
#include "control/common/message_queue.h"
#include "control/common/queue_message.h"
#include "control/common/scheduler.h"
#include "control/common/session_factory.h"
#include "control/common/window_pump.h"
#include "control/common/worker_launcher.h"
#include "control/single/single_port_view.h"
#include "core/event.h"
#include "core/values.h"

namespace portolan::single {

// Sets the action buttons: running (every producer posts false).
struct SetButtonsMessage {
    bool running = false;
};

using Message = std::variant<LogMessage, StatusMessage, SetButtonsMessage, RefreshPortsMessage,
                             RestoreFromTrayMessage, ExitFromTrayMessage, UnknownMessage>;

inline std::string kind_of(const SetButtonsMessage&) {
    return "set_buttons";
}
using portolan::message_kind;

// What the workers and the session's callbacks may touch, also after the window is gone.
struct SharedState {
    BasicMessageQueue<Message> msg_queue;
    BridgeSessionPtr bridge;
    // Start workers that have not ended yet: "Старт" stays disabled while any runs.
    std::atomic<int> start_workers{0};
    // Held while a worker switches the device's bridge: a stop's switch-off then always comes
    // after the switch-on of a start that was under way when Стоп was pressed.
    std::mutex device_switch;

    void thread_log(const std::string& text) { msg_queue.post(LogMessage{text}); }
    void thread_status() { msg_queue.post(StatusMessage{}); }
};
using SharedStatePtr = std::shared_ptr<SharedState>;

struct Services {
    std::shared_ptr<SinglePortView> view;
    std::shared_ptr<Scheduler> scheduler;
    std::shared_ptr<WorkerLauncher> launcher;
    std::shared_ptr<SessionFactory> sessions;
    std::shared_ptr<DeviceClientFactory> device_clients;
    std::shared_ptr<ComEnvironment> com;
    std::shared_ptr<ConfigStorage> config;
    // Where the configuration is written, as the save line names it.
    std::filesystem::path config_path{"config.json"};
    EventLogFile log_file{"portolan.log"};
    // The folder of the pair tool's output files (the data folder in the program).
    std::filesystem::path data_dir{"."};
    // The local time as "%Y-%m-%d %H:%M:%S"; the system's local time when empty.
    std::function<std::string()> local_time_text;
    // How long the start worker waits for the device's bridge to listen.
    double listen_wait_sec = BRIDGE_LISTEN_WAIT_SEC;
};

// The program's services: threads, PortolanBridge, WT32Client, the comports/ functions,
// config.json, portolan.log and the data folder (init_paths() must have run). The view and the
// scheduler come with the window.
Services real_services();

// Reads a stored flag by the toolkit's boolean rule (true/false, yes/no, on/off and their
// prefixes in any case, numbers by zero or not); none for anything else.
std::optional<bool> read_flag(const Json& value);

// The session's record made from a flat configuration record.
PortConfig bridge_record(const Json& record);

// The status line of a running session: "Работает <uptime> сек | COM rx/tx <rx>/<tx> | TCP rx/tx
// <rx>/<tx>"; "Остановлено" when it does not run.
std::string status_line(const BridgeSnapshot& snapshot);

class App : public std::enable_shared_from_this<App> {
  public:
    static constexpr int POLL_MS = 150;
    static constexpr int STATUS_MS = 800;
    static constexpr int AUTO_START_MS = 700;
    static constexpr int SETUPC_TIMEOUT_SEC = 30;

    // Builds the window in the fixed order: configuration (with the pair tool searched for when
    // its path is empty), queue, session, widgets, form values, COM lists, the three timers, the
    // close handler, the start-up line.
    static std::shared_ptr<App> create(Services services);

    explicit App(Services services);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const Json& cfg() const { return cfg_; }
    const SharedStatePtr& state() const { return state_; }
    const BridgeSessionPtr& bridge() const { return state_->bridge; }
    bool has_tray() const { return tray_ != nullptr; }
    bool exited() const { return exited_; }

    // ---- Layout ----
    void _build_ui() { view().build_ui(); }
    void toggle_advanced();

    // ---- Form values ----
    void _load_vars();
    // The form as a new record; throws the first read or check that fails.
    Json collect_config();
    // The form as a new record, or none after the "Некорректные настройки" error box.
    std::optional<Json> collect_config_or_report();
    void save_from_ui();

    // ---- COM ports and pairs ----
    void refresh_ports();
    void find_setupc();
    void create_pair();

    // ---- Bridge ----
    void test_wt32();
    void start_bridge();
    void stop_bridge();
    void _auto_start_bridge();
    void exit_program();

    // ---- Queue, log, status ----
    void thread_log(const std::string& text) { state_->thread_log(text); }
    void thread_status() { state_->thread_status(); }
    // One log entry to the file and the panel. Never fails.
    void log(const std::string& text) noexcept;
    void _poll_queue();
    void _update_status();
    void apply_message(const Message& message);
    // Whether the window has gone (the pump then applies nothing more).
    bool closing() const { return exited_; }
    void run_guarded(const std::function<void()>& fn) noexcept;

    // ---- Close and tray ----
    CloseChoice _ask_close_action() { return view().ask_close_action(); }
    void minimize_to_tray();
    void restore_from_tray();
    void on_close();

  private:
    void construct();
    SinglePortView& view() { return *services_.view; }
    void refresh_status_line();
    // What the pump applies beside the kinds both windows share (window_pump.h).
    template <class Window, class M>
    friend void portolan::apply_window_message(Window& window, const M& message);
    void show_status(const StatusMessage&) { refresh_status_line(); }
    void apply_own(const SetButtonsMessage& message);
    // Arms one run of `chain` (guarded) after `delay_ms`, unless the window has gone.
    void arm(int delay_ms, void (App::*chain)());
    bool launch_worker(const std::string& name, std::function<void()> job);
    // A flag of `cfg` by the form's rule, the built-in default when it does not read.
    bool cfg_flag(const std::string& key) const;
    void show_bad_settings(const std::exception_ptr& failure);
    void start_stop_worker(const Json& record);
    EventLogWriter event_log_;

    Services services_;
    Json cfg_;
    SharedStatePtr state_;
    std::unique_ptr<TrayHandle> tray_;
    CancelSignal start_cancel_;
    bool advanced_visible_ = false;
    bool exited_ = false;
};

}  // namespace portolan::single
