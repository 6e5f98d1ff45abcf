// Stopping one row's session on a worker, as the table commands need it. The orchestration owns
// the stop; this is the same request (cancel, one log line, a generation-guarded stop on a worker
// that reports a stop that happened), kept here so the commands work on their own.
#include "control/multi_port_app.h"
#include "core/errors.h"

namespace portolan {

void MultiPortApp::stop_port(const std::string& port_id, bool /*disable_wt32*/,
                             bool restart_after) {
    PortRow row = _find_port(port_id);
    if (!row) {
        return;
    }
    _cancel_port_requests(port_id);
    BridgeSessionPtr bridge = state_->bridge_of(port_id);
    PortConfig copy;
    {
        WindowLockGuard lock(state_->port_state_lock);
        copy = *row;
    }
    std::optional<std::int64_t> checked;
    if (bridge) {
        checked = bridge->snapshot().generation;
    }
    log("[" + copy.name + "] Остановка моста.");
    std::shared_ptr<AppState> state = state_;
    launch_worker("stop " + port_id, [state, port_id, copy, bridge, checked, restart_after] {
        try {
            if (bridge) {
                if (auto stopped = bridge->stop(checked)) {
                    state->msg_queue.post(
                        StopResult{port_id, copy, bridge, stopped, restart_after});
                }
            }
        } catch (...) {
            state->thread_log("[" + copy.name +
                              "] Ошибка остановки: " + format_exception(std::current_exception()));
        }
        state->thread_status(port_id);
    });
}

}  // namespace portolan
