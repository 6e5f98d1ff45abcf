// The single-port window's device test, bridge start and stop, automatic start and exit.
#include "app/constants.h"
#include "control/common/session_state.h"
#include "control/single/single_port_app.h"
#include "core/errors.h"
#include "device/device_text.h"

namespace portolan::single {

namespace {

// The failure report of a start: the worker, the call that failed, then the one-line error.
std::string start_traceback(const std::string& step, const std::exception_ptr& failure) {
    // For step "WT32Client.login" this gives the header, "  start worker", the step indented by
    // four spaces, then the formatted error, each part on its own line.
    return "Traceback (most recent call last):\n  start worker\n    " + step + "\n" +
           format_exception(failure) + "\n";
}

}  // namespace

void App::test_wt32() {
    std::optional<Json> collected = collect_config_or_report();
    if (!collected) {
        return;
    }
    Json record = std::move(*collected);
    // The job holds copies of the state pointer, the client factory and the record, not the App,
    // so it can finish after the window is gone. Its result reaches the user through the log.
    launch_worker("test", [state = state_, devices = services_.device_clients, record] {
        try {
            DeviceClientPtr client = devices->create(record["host"].get<std::string>(),
                                                     record["web_password"].get<std::string>(),
                                                     DEVICE_CLIENT_TIMEOUT_SEC);
            client->login();
            const Json status = client->get_bridge();
            state->thread_log("WT32 OK: " + json_one_line(status));
        } catch (...) {
            state->thread_log("WT32 test failed: " + format_exception(std::current_exception()));
        }
    });
}

// Reads and saves the form on the caller's thread, then hands the slow part to a worker: the
// device step if the record asks for it, then the session. The worker reports through the shared
// state and does not touch the view.
void App::start_bridge() {
    if (state_->start_workers.load() > 0) {
        return;  // a start is still being prepared; "Старт" is disabled until it ends
    }
    Json record;
    // A form that cannot be read leaves cfg_ as it was; a failed save comes after cfg_ has taken
    // the new values. Both end the start here, before the counter is raised, so there is nothing
    // to undo.
    try {
        record = collect_config();
        cfg_ = record;
        services_.config->save(cfg_);
    } catch (...) {
        show_bad_settings(std::current_exception());
        return;
    }
    view().set_buttons(true);
    log("Запуск...");
    // Each start gets its own signal, so one set for an earlier start cannot cancel this one. The
    // worker's copy of the pointer keeps the event alive while the session's start uses the raw
    // pointer.
    auto cancel = std::make_shared<Event>();
    start_cancel_ = cancel;
    // Raised before the launch: a quick worker could otherwise lower the count first, and a second
    // start could slip in before the worker had counted itself.
    ++state_->start_workers;
    const bool launched =
        launch_worker("start", [state = state_, devices = services_.device_clients, record, cancel,
                                wait_sec = services_.listen_wait_sec] {
            const PortConfig port = bridge_record(record);
            // Names the call under way for the failure report, so it is changed before each call
            // that may throw.
            std::string step = "App.start_bridge";
            bool failed = false;
            // Stays empty until the session step; the failure path reads it to tell whether this
            // attempt has a session to close.
            std::optional<std::int64_t> own_generation;
            try {
                if (record["auto_configure_wt32"].get<bool>()) {
                    // Held for the whole device step and released before the session starts. The
                    // stop worker and the exit take the same lock to switch the device off, so the
                    // two sequences cannot mix.
                    std::lock_guard device(state->device_switch);
                    state->thread_log("Включаю RS485 COM на WT32...");
                    step = "WT32Client.login";
                    DeviceClientPtr client =
                        devices->create(port.host, port.web_password, DEVICE_CLIENT_TIMEOUT_SEC);
                    client->login();
                    // The signal is looked at between device calls, not during them. Set during
                    // login, it skips both calls below; set during set_bridge, it skips just the
                    // wait.
                    if (!cancel->is_set()) {
                        step = "WT32Client.set_bridge";
                        client->set_bridge(port, true);
                    }
                    if (!cancel->is_set()) {
                        step = "WT32Client.wait_bridge_listening";
                        const Json status = client->wait_bridge_listening(wait_sec);
                        state->thread_log("WT32 RS485 COM готов: " + json_one_line(status));
                    }
                }
                if (cancel->is_set()) {
                    state->thread_log("Старт отменен.");
                } else {
                    step = "PortolanBridge.start";
                    // A session whose pump failed is ended first, so the attempt's own
                    // generation is the next one.
                    if (session_failed(*state->bridge)) {
                        state->bridge->stop();
                    }
                    // Worked out before start() because a start that throws returns nothing to
                    // read it from. With the last generation at 4 this attempt is 5, and the
                    // failure path then calls stop(5).
                    own_generation = state->bridge->snapshot().generation + 1;
                    // A Стоп pressed meanwhile sets the signal; the session then opens nothing.
                    if (!state->bridge->start(port, Json(), cancel.get())) {
                        state->thread_log("Старт отменен.");
                    }
                }
            } catch (...) {
                failed = true;
                const std::exception_ptr failure = std::current_exception();
                // An exception from the clean-up must not leave the job here: the counter below
                // would stay raised, and start_bridge would turn away later starts.
                try {
                    state->thread_log("Старт не удался: " + format_exception(failure));
                    state->thread_log(start_traceback(step, failure));
                    // Only what this attempt opened is closed: a session that another start
                    // opened, or a step that failed before the session, is left alone.
                    if (own_generation) {
                        state->bridge->stop(*own_generation);
                    }
                } catch (...) {
                }
            }
            // Lowered before the message is posted, because apply_own joins the message with this
            // counter: false handled while the count is still 1 would leave the buttons in their
            // running state.
            --state->start_workers;
            if (failed || cancel->is_set()) {
                state->msg_queue.post(SetButtonsMessage{false});
            }
            state->thread_status();
        });
    // Without a worker nobody else lowers the counter, so it is done here, and the buttons go back
    // to what the session itself says.
    if (!launched) {
        --state_->start_workers;
        view().set_buttons(state_->bridge->running());
    }
}

void App::start_stop_worker(const Json& record) {
    // A missing flag is null, which read_flag cannot read, so the device is left alone. The text
    // "yes" or the number 1 switches it off.
    const bool disable = read_flag(record.value("disable_wt32_on_stop", Json())).value_or(false);
    launch_worker("stop", [state = state_, devices = services_.device_clients, record, disable] {
        try {
            // The session ends before the device lock is taken, so a start still busy with its
            // device step does not hold this up. If the stop throws, the switch-off is skipped and
            // the error is logged.
            state->bridge->stop();
            if (disable) {
                std::lock_guard device(state->device_switch);
                state->thread_log("Выключаю RS485 COM на WT32...");
                const PortConfig port = bridge_record(record);
                DeviceClientPtr client =
                    devices->create(port.host, port.web_password, DEVICE_CLIENT_TIMEOUT_SEC);
                client->login();
                client->set_bridge(port, false);
                state->thread_log("WT32 RS485 COM выключен");
            }
        } catch (...) {
            state->thread_log("Ошибка остановки: " + format_exception(std::current_exception()));
        }
        // Posted after a failure too. If another start is being prepared by then, apply_own keeps
        // the buttons in their running state.
        state->msg_queue.post(SetButtonsMessage{false});
    });
}

void App::stop_bridge() {
    // The start being prepared must not open the session after this stop.
    if (start_cancel_) {
        start_cancel_->set();
    }
    Json record;
    std::exception_ptr unreadable;
    try {
        record = collect_config();
    } catch (...) {
        // The session is stopped all the same, with the settings the window last held.
        unreadable = std::current_exception();
        record = cfg_;
        // cfg_flag puts the built-in default in place of an unreadable stored flag;
        // start_stop_worker would read that same flag as false.
        record["disable_wt32_on_stop"] = cfg_flag("disable_wt32_on_stop");
    }
    log("Остановка...");
    start_stop_worker(record);
    // Shown after the stop has been launched, so the session does not wait for the user to answer
    // the message.
    if (unreadable) {
        show_bad_settings(unreadable);
    }
}

// Runs once per arming, since it does not arm itself again. The counter is checked here as well as
// in start_bridge, so the log does not announce a start that would be refused.
void App::_auto_start_bridge() {
    if (cfg_flag("auto_start_bridge") && !state_->bridge->running() &&
        state_->start_workers.load() == 0) {
        log("Автозапуск: поднимаю мост Portolan.");
        start_bridge();
    }
}

void App::exit_program() {
    if (exited_) {
        return;
    }
    if (tray_) {
        tray_->stop();
        tray_.reset();
    }
    if (start_cancel_) {
        start_cancel_->set();
    }
    // A form that cannot be read does not hold up the exit: cfg_ keeps its last values, and these
    // drive the switch-off and the save below.
    try {
        cfg_ = collect_config();
    } catch (...) {
    }
    // The session is stopped before the device is switched off. An error in either step is logged
    // and skips what is left of this block, but the save and the closing of the window still
    // follow.
    try {
        if (state_->bridge->running()) {
            log("Закрытие программы: останавливаю мост.");
            state_->bridge->stop();
        } else if (state_->start_workers.load() > 0) {
            state_->bridge->stop();
        }
        if (cfg_flag("disable_wt32_on_stop")) {
            // A start cancelled above ends its device step first; the switch-off comes after.
            std::lock_guard device(state_->device_switch);
            log("Закрытие программы: выключаю RS485 COM на WT32.");
            const PortConfig port = bridge_record(cfg_);
            DeviceClientPtr client = services_.device_clients->create(
                text_or(cfg_.value("host", Json()), ""),
                text_or(cfg_.value("web_password", Json()), ""), DEVICE_CLIENT_TIMEOUT_SEC);
            client->login();
            client->set_bridge(port, false);
            log("RS485 COM на WT32 выключен.");
        }
    } catch (...) {
        log("Ошибка при закрытии: " + format_exception(std::current_exception()));
    }
    try {
        services_.config->save(cfg_);
    } catch (...) {
    }
    // Set before the window is destroyed, so a further exit request returns at the top and arm()
    // schedules no more timers.
    exited_ = true;
    view().destroy_window();
}

}  // namespace portolan::single
