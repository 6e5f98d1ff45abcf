// The entries through which the pump reaches the tray and the exit; the start, stop, check and
// automatic start entries live in the orchestration_*.cpp files beside this one.
#include "app/constants.h"
#include "control/multi_port_app.h"
#include "core/errors.h"

namespace portolan {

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
