/*
 * Lets background threads report through the message queue and check whether a finished job's
 * outcome still applies to its row.
 */
#include "control/main/app_state.h"

namespace portolan {

void AppState::thread_log(const std::string& text) {
    msg_queue.post(LogMessage{text});
}

void AppState::thread_status(std::optional<std::string> port_id) {
    msg_queue.post(StatusMessage{std::move(port_id)});
}

std::string AppState::_port_name(const std::string& port_id) const {
    // A row that is already gone is named by its id, so late log lines keep a label.
    return devices.name_of(port_id).value_or(port_id);
}

bool AppState::_result_is_current(const std::string& port_id, const PortConfig& cfg_copy,
                                  const BridgeSessionPtr& bridge,
                                  std::optional<std::int64_t> generation) const {
    if (_closing.load() || !devices.result_is_current(port_id, cfg_copy, bridge)) {
        return false;
    }
    if (!generation) {
        return true;
    }
    // The snapshot takes the session's own locks: never under the device table's lock.
    if (!bridge) {
        // A given generation needs a session to compare with, so a null `bridge` fails here even
        // if the device table accepted it.
        return false;
    }
    require_leaf_lock_free("session snapshot");
    return bridge->snapshot().generation == *generation;
}

}  // namespace portolan
