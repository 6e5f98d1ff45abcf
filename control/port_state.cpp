// The per-port maps: sessions kept in step with the rows, cancelling a row's pending work.
#include <set>

#include "control/multi_port_app.h"

namespace portolan {

BridgeSessionPtr MultiPortApp::make_session(const std::string& port_id) {
    require_window_lock_free("session create");
    std::weak_ptr<AppState> weak = state_;
    // The name is looked up when a line is logged: after a rename the new one, once the row is
    // gone its id. The callbacks hold the shared state weakly, never the window.
    auto log_cb = [weak, port_id](const std::string& text) {
        if (auto state = weak.lock()) {
            state->thread_log("[" + state->_port_name(port_id) + "] " + text);
        }
    };
    auto status_cb = [weak, port_id] {
        if (auto state = weak.lock()) {
            state->thread_status(port_id);
        }
    };
    return services_.sessions->create(std::move(log_cb), std::move(status_cb));
}

void MultiPortApp::_ensure_bridges() {
    std::vector<std::pair<std::string, BridgeSessionPtr>> vanished;
    std::vector<std::string> missing;
    {
        WindowLockGuard lock(state_->port_state_lock);
        std::set<std::string> ids;
        for (const PortRow& row : state_->ports()) {
            ids.insert(row->id);
        }
        for (const auto& [id, session] : state_->bridges) {
            if (!ids.contains(id)) {
                vanished.emplace_back(id, session);
            }
        }
        for (const PortRow& row : state_->ports()) {
            if (!state_->bridges.contains(row->id)) {
                missing.push_back(row->id);
            }
        }
    }
    for (const auto& [id, session] : vanished) {
        _cancel_port_requests(id);
        require_window_lock_free("session stop");
        session->stop();
        WindowLockGuard lock(state_->port_state_lock);
        auto it = state_->bridges.find(id);
        if (it != state_->bridges.end() && it->second == session) {
            state_->bridges.erase(it);
        }
    }
    for (const std::string& id : missing) {
        BridgeSessionPtr session = make_session(id);
        WindowLockGuard lock(state_->port_state_lock);
        state_->bridges.try_emplace(id, std::move(session));
    }
}

void MultiPortApp::_cancel_port_requests(const std::string& port_id) {
    WindowLockGuard lock(state_->port_state_lock);
    auto it = state_->start_requests.find(port_id);
    if (it != state_->start_requests.end() && it->second) {
        it->second->set();
    }
    state_->health_requests.erase(port_id);
    state_->health_busy.erase(port_id);
}

bool MultiPortApp::_port_is_running(const PortConfig& port) const {
    BridgeSessionPtr session = state_->bridge_of(port.id);
    return session && session->running() && !session->stop_event_set();
}

}  // namespace portolan
