// The single-port window's construction, timers, message pump, event log and status line.
#include "control/single/single_port_app.h"

#include "app/constants.h"
#include "control/common/guarded_calls.h"
#include "control/common/window_pump.h"
#include "core/errors.h"

namespace portolan::single {

// Uptime 12 with counters 3, 4, 5 and 6 gives "Работает 12 сек | COM rx/tx 3/4 | TCP rx/tx 5/6". A
// stopped session shows no counters.
std::string status_line(const BridgeSnapshot& s) {
    if (!s.running) {
        return "Остановлено";
    }
    return "Работает " + std::to_string(s.uptime) + " сек | COM rx/tx " + std::to_string(s.com_rx) +
           "/" + std::to_string(s.com_tx) + " | TCP rx/tx " + std::to_string(s.tcp_rx) + "/" +
           std::to_string(s.tcp_tx);
}

// Built in two steps because weak_from_this() gives an empty pointer until a shared_ptr owns the
// object, and construct() needs it for the timers and the close request.
std::shared_ptr<App> App::create(Services services) {
    auto app = std::make_shared<App>(std::move(services));
    app->construct();
    return app;
}

App::App(Services services)
    : services_(std::move(services)), state_(std::make_shared<SharedState>()) {}

App::~App() = default;

void App::construct() {
    ConfigLoad loaded = services_.config->load();
    // A document that is not an object, such as a list, is replaced by an empty one, because the
    // lookups by key below need an object.
    cfg_ = loaded.document.is_object() ? loaded.document : Json::object();
    // Only memory changes here; the path reaches the file with the next save, start or exit.
    if (!truth(cfg_.contains("setupc_path") ? cfg_["setupc_path"] : Json())) {
        cfg_["setupc_path"] = services_.com->find_setupc_nearby();
    }

    // The session's callbacks may outlive the window: they reach only the shared state.
    std::weak_ptr<SharedState> weak_state = state_;
    // Created before the timers are armed, since the status refresh and the automatic start use
    // the session without checking the pointer.
    state_->bridge = services_.sessions->create(
        [weak_state](const std::string& text) {
            if (auto s = weak_state.lock()) {
                s->thread_log(text);
            }
        },
        [weak_state] {
            if (auto s = weak_state.lock()) {
                s->thread_status();
            }
        });

    // Comes before the first log line and before _load_vars, as both write to the view.
    _build_ui();
    if (loaded.notice) {
        log(*loaded.notice);
    }
    _load_vars();
    refresh_ports();

    std::weak_ptr<App> weak = weak_from_this();
    // Each call arms one run. The queue poll and the status refresh arm themselves again; the
    // automatic start does not.
    arm(POLL_MS, &App::_poll_queue);
    arm(STATUS_MS, &App::_update_status);
    arm(AUTO_START_MS, &App::_auto_start_bridge);
    view().bind_close_request([weak] {
        if (auto self = weak.lock()) {
            self->run_guarded([&] { self->on_close(); });
        }
    });
    log(std::string(APP_NAME) + " started");
}

void App::log(const std::string& text) noexcept {
    event_log_.write(text, services_.local_time_text, services_.log_file, view());
}

void App::run_guarded(const std::function<void()>& fn) noexcept {
    run_guarded_logged(fn, [this](const std::string& line) { log(line); });
}

bool App::launch_worker(const std::string& name, std::function<void()> job) {
    return launch_worker_logged(*services_.launcher, name, std::move(job),
                                [this](const std::string& line) { log(line); });
}

void App::_poll_queue() {
    drain_window_queue(*this, state_->msg_queue);
    // Armed after the queue is drained, so the delay counts from the end of this run and two polls
    // do not overlap.
    arm(POLL_MS, &App::_poll_queue);
}

void App::apply_message(const Message& message) {
    apply_window_message(*this, message);
}

void App::apply_own(const SetButtonsMessage& message) {
    // A stop worker's false that arrives while a new start is counted becomes true here, so the
    // start cannot be pressed twice.
    view().set_buttons(message.running || state_->start_workers.load() > 0);
}

void App::refresh_status_line() {
    const BridgeSnapshot snap = state_->bridge->snapshot();
    view().set_status_text(status_line(snap));
    // A start still being prepared keeps "Старт" disabled, so it cannot run twice.
    view().set_buttons(snap.running || state_->start_workers.load() > 0);
}

void App::_update_status() {
    // Guarded here although arm() guards the whole call too: that outer guard would catch the
    // error but skip the next line, and the status would stop refreshing.
    run_guarded([this] { refresh_status_line(); });
    arm(STATUS_MS, &App::_update_status);
}

// Schedules one later call of a method. The timer holds a weak pointer, so it does not keep the
// App alive and does nothing once the App is gone; while the method runs, `self` holds it.
void App::arm(int delay_ms, void (App::*chain)()) {
    // This ends the repeating timers after exit_program: a run already scheduled may still fire,
    // but it cannot arm the next one.
    if (exited_) {
        return;
    }
    std::weak_ptr<App> weak = weak_from_this();
    run_guarded([&] {
        services_.scheduler->after(delay_ms, [weak, chain] {
            if (auto self = weak.lock()) {
                self->run_guarded([&] { ((*self).*chain)(); });
            }
        });
    });
}

}  // namespace portolan::single
