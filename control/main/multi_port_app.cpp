// The controller itself: construction in its fixed order, the timer layer, the teardown, the event
// log, the window side of the view and the COM inventory reading.
#include <cstdio>
#include <optional>

#include "app/constants.h"
#include "comports/com_inventory.h"
#include "control/common/guarded_calls.h"
#include "control/common/pair_command.h"
#include "control/common/window_view.h"
#include "control/main/com_inventory.h"
#include "control/main/multi_port_app.h"
#include "control/main/table_facts.h"
#include "core/errors.h"

namespace portolan {

std::shared_ptr<MultiPortApp> MultiPortApp::create(AppServices services) {
    auto app = std::make_shared<MultiPortApp>(Key{}, std::move(services));
    app->construct();
    return app;
}

MultiPortApp::MultiPortApp(Key, AppServices services)
    : services_(std::move(services)),
      state_(std::make_shared<AppState>()),
      log_panel_(dynamic_cast<MainWindowView*>(services_.view.get())) {}

MultiPortApp::~MultiPortApp() = default;

void MultiPortApp::construct() {
    ConfigLoad loaded = services_.config->load();
    MultiPortConfig cfg = migrate_config(loaded.document);

    // An empty path is searched for; so is a stored one that no longer exists (the installation
    // moved), or every pair would show as missing. Only memory changes here.
    const std::string stored = stored_pair_tool(cfg.setupc_path);
    if (stored.empty()) {
        cfg.setupc_path = services_.com->find_setupc_nearby();
    } else if (!services_.com->path_exists(stored)) {
        std::string found = services_.com->find_setupc_nearby();
        if (!found.empty()) {
            cfg.setupc_path = found;
        }
    }
    devices().load(std::move(cfg));

    view().build_ui();
    ui_built_ = true;
    if (loaded.notice) {
        log(*loaded.notice);
    }
    for (const PortRow& row : devices().rows()) {
        if (std::string invalid = invalid_settings_text(*row); !invalid.empty()) {
            log(invalid);
        }
    }
    refresh_ports();
    _ensure_bridges();
    _disable_duplicate_hosts(true);
    _refresh_table();
    _schedule(POLL_MS, [this] { _poll_queue(); });
    _schedule(STATUS_MS, [this] { _update_status(); });
    _schedule(Orchestration::AUTO_START_FIRST_MS,
              [this] { orchestration_._auto_start_ports(true); });
    _schedule(Orchestration::HEALTH_FIRST_MS, [this] { orchestration_._health_tick(); });
    std::weak_ptr<MultiPortApp> weak = weak_from_this();
    view().bind_close_request([weak] {
        if (auto self = weak.lock()) {
            self->run_guarded([&] { self->close_.on_close(); });
        }
    });
    log(std::string(APP_NAME) + " started");
}

TimerId MultiPortApp::_schedule(int delay_ms, std::function<void()> callback) {
    auto slot = std::make_shared<TimerId>();
    std::weak_ptr<MultiPortApp> weak = weak_from_this();
    TimerId id = services_.scheduler->after(delay_ms, [weak, slot, callback = std::move(callback)] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->_after_ids.erase(*slot);
        if (self->closing()) {
            return;
        }
        self->run_guarded(callback);
    });
    *slot = id;
    _after_ids.insert(id);
    return id;
}

void MultiPortApp::_cancel_after_callbacks() {
    state_->_closing.store(true);
    const std::set<TimerId> pending = _after_ids;
    for (const TimerId& id : pending) {
        try {
            services_.scheduler->cancel(id);
        } catch (...) {
            // An id whose timer already fired: nothing left to cancel.
        }
    }
    _after_ids.clear();
}

void MultiPortApp::_update_status() {
    // First, alone: reading the clipboard may run the event loop, and an exit with it.
    run_guarded([this] { table_.recheck_clipboard(); });
    if (closing()) {
        return;
    }
    run_guarded([this] {
        _reconcile_rows();
        _refresh_table();
    });
    if (!closing()) {
        _schedule(STATUS_MS, [this] { _update_status(); });
    }
}

void MultiPortApp::destroy() {
    _cancel_after_callbacks();
    for (const auto& [id, session] : devices().forget_all()) {
        try {
            session->stop();
        } catch (...) {
            std::fprintf(stderr, "%s\n", format_exception(std::current_exception()).c_str());
        }
    }
    run_guarded([this] { view().destroy_window(); });
}

bool MultiPortApp::launch_worker(const std::string& name, std::function<void()> job) {
    return launch_worker_logged(*services_.launcher, name, std::move(job),
                                [this](const std::string& line) { log(line); });
}

void MultiPortApp::run_guarded(const std::function<void()>& fn) noexcept {
    run_guarded_logged(fn, [this](const std::string& line) { log(line); });
}

void MultiPortApp::log(const std::string& text) noexcept {
    require_leaf_lock_free("log");
    event_log_.write(text, services_.local_time_text, services_.log_file, view());
}

MainWindowView* MultiPortApp::window_view() const {
    return dynamic_cast<MainWindowView*>(services_.view.get());
}

void MultiPortApp::show_about() {
    if (MainWindowView* window = window_view()) {
        window->show_about();
    }
}

bool MultiPortApp::refresh_ports() {
    std::optional<Com0comPortInfo> pairs;
    std::string listing_error;
    try {
        // Bounded by the listing's own time limit.
        pairs = services_.com->query_com0com_port_info(table_.pair_tool_path());
    } catch (...) {
        // An unusable tool must not keep the window from starting. The pairs it listed last
        // stay known: forgetting them would make the pairs in use look like the machine's own
        // ports until the tool lists again.
        listing_error = format_exception(std::current_exception());
        log(pair_listing_failure_text(listing_error));
    }
    coms_.replace(pairs, std::move(listing_error));
    log(coms_.inventory().log_line());
    if (ui_built_) {
        _refresh_table();
    }
    return pairs.has_value();
}

bool MultiPortApp::_com_pair_exists(const PortConfig& port) {
    return com_pair_known(port, known_com_names(services_.com->list_com_ports()));
}

WorkerContext MultiPortApp::worker_context() const {
    return WorkerContext{state_, services_.device_clients, services_.clock,
                         services_.bridge_listen_wait_sec};
}

bool MultiPortApp::launch_pair_install(PairInstall install) {
    const std::string name = "pair " + install.port_id;
    return launch_worker(name, [state = state_, com = services_.com, install = std::move(install)] {
        run_pair_install(state, com, install);
    });
}

bool MultiPortApp::hide_to_tray(std::unique_ptr<TrayHandle>& tray) {
    MainWindowView* window = window_view();
    return hide_window_to_tray(
        tray, view(), state_, [window](std::function<void()> restore, std::function<void()> exit) {
            return window != nullptr
                       ? window->make_tray_icon(APP_NAME, std::move(restore), std::move(exit))
                       : nullptr;
        });
}

}  // namespace portolan
