// Saving the configuration and keeping the rows' running flags in step with their sessions.
#include "control/multi_port_app.h"

namespace portolan {

void MultiPortApp::write_config() {
    Json document;
    {
        WindowLockGuard lock(state_->port_state_lock);
        document = state_->cfg.to_json();
    }
    require_window_lock_free("config save");
    services_.config->save(document);
}

void MultiPortApp::save_config() {
    _sync_last_running_from_bridges();
    write_config();
}

void MultiPortApp::_sync_last_running_from_bridges() {
    std::vector<std::pair<PortRow, bool>> running;
    for (const PortRow& row : std::vector<PortRow>(ports())) {
        // No session yet: the row keeps its stored flag.
        if (BridgeSessionPtr session = state_->runtime.session(row->id)) {
            running.emplace_back(row, session->running() && !session->stop_event_set());
        }
    }
    WindowLockGuard lock(state_->port_state_lock);
    for (const auto& [row, flag] : running) {
        row->last_running = flag;
    }
}

void MultiPortApp::_set_port_last_running(const std::string& port_id, bool running, bool persist) {
    PortRow row = _find_port(port_id);
    if (!row) {
        return;
    }
    {
        WindowLockGuard lock(state_->port_state_lock);
        row->last_running = running;
    }
    if (persist) {
        write_config();
    }
}

}  // namespace portolan
