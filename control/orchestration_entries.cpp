// The entries through which the pump and the timers reach the orchestration of rows. The start,
// stop and check workers and the close-to-tray flow build on these; what is here keeps the
// window's contract for the pump (closing first, the chains re-arm, exit saves and stops).
#include "app/constants.h"
#include "control/multi_port_app.h"
#include "core/errors.h"

namespace portolan {

void MultiPortApp::start_port(const std::string& /*port_id*/) {}

void MultiPortApp::check_port_async(const std::string& /*port_id*/, bool /*force*/) {}

void MultiPortApp::_auto_start_ports(bool reschedule) {
    if (reschedule && !closing()) {
        _schedule(AUTO_START_MS, [this] { _auto_start_ports(true); });
    }
}

void MultiPortApp::_health_tick() {
    run_guarded([this] {
        const double at = now();
        std::vector<std::string> due;
        {
            WindowLockGuard lock(state_->port_state_lock);
            for (const PortRow& row : state_->ports()) {
                auto it = state_->health.find(row->id);
                if (it == state_->health.end() ||
                    at - it->second.last_check.value_or(0.0) >= HEALTH_RECHECK_SEC) {
                    due.push_back(row->id);
                }
            }
        }
        for (const std::string& id : due) {
            check_port_async(id, false);
        }
    });
    if (!closing()) {
        _schedule(HEALTH_MS, [this] { _health_tick(); });
    }
}

void MultiPortApp::restore_from_tray() {
    view().deiconify();
    view().lift();
    view().focus_force();
    log("Окно восстановлено из трея.");
}

void MultiPortApp::exit_program() {
    _cancel_after_callbacks();
    log("Закрытие программы: останавливаю все мосты.");
    try {
        save_config();
    } catch (...) {
        // The exit goes on without a saved file.
    }
    std::vector<std::pair<std::string, BridgeSessionPtr>> sessions;
    {
        WindowLockGuard lock(state_->port_state_lock);
        sessions.assign(state_->bridges.begin(), state_->bridges.end());
    }
    for (const auto& [id, session] : sessions) {
        try {
            session->stop();
        } catch (...) {
            log("[" + _port_name(id) + "] " + format_exception(std::current_exception()));
        }
    }
    view().destroy_window();
}

void MultiPortApp::on_close() {
    exit_program();
}

}  // namespace portolan
