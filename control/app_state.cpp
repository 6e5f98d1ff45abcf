/*
 * Queues log and status messages for the window and answers lookups on the port rows. Row lookups
 * go through _find_port under the window lock, and _result_is_current adds the row's session and
 * settings, so that a worker can drop an outcome that no longer applies.
 */
#include "control/app_state.h"

namespace portolan {

void AppState::thread_log(const std::string& text) {
    msg_queue.post(LogMessage{text});
}

void AppState::thread_status(std::optional<std::string> port_id) {
    msg_queue.post(StatusMessage{std::move(port_id)});
}

PortRow AppState::_find_port(const std::string& port_id) const {
    WindowLockGuard lock(port_state_lock);
    for (const PortRow& row : cfg.ports) {
        if (row->id == port_id) {
            return row;
        }
    }
    return nullptr;
}

std::string AppState::_port_name(const std::string& port_id) const {
    // _find_port takes this lock again, which works because it is re-entrant; holding it here also
    // covers the read of the name.
    WindowLockGuard lock(port_state_lock);
    PortRow row = _find_port(port_id);
    return row ? row->name : port_id;
}

BridgeSessionPtr AppState::bridge_of(const std::string& port_id) const {
    return runtime.session(port_id);
}

bool AppState::_result_is_current(const std::string& port_id, const PortConfig& cfg_copy,
                                  const BridgeSessionPtr& bridge,
                                  std::optional<std::int64_t> generation) const {
    BridgeSessionPtr session;
    {
        WindowLockGuard lock(port_state_lock);
        PortRow row = _find_port(port_id);
        if (_closing.load() || !row) {
            return false;
        }
        BridgeSessionPtr current = runtime.session(port_id);
        if (current != bridge) {
            return false;
        }
        if (!same_bridge_settings(*row, cfg_copy)) {
            return false;
        }
        // Without a generation the match ends here, and a null bridge matches a row that has no
        // session.
        if (!generation) {
            return true;
        }
        session = current;
    }
    // The snapshot takes the session's own locks: never under the window lock.
    if (!session) {
        return false;
    }
    require_window_lock_free("session snapshot");
    return session->snapshot().generation == *generation;
}

}  // namespace portolan
