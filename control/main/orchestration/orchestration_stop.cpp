// Stopping a row: the request cancels the row's pending work and reads the session's
// generation; the stop worker stops the session only while it still has that generation.
#include "control/main/orchestration/orchestration.h"
#include "control/main/orchestration/orchestration_workers.h"
#include "core/errors.h"

namespace portolan {

void run_stop_worker(const WorkerContext& ctx, const std::string& port_id, const PortConfig& cfg,
                     const BridgeSessionPtr& bridge, std::optional<std::int64_t> checked_generation,
                     bool restart_after) noexcept {
    AppState& state = *ctx.state;
    try {
        if (bridge) {
            // A start, another stop or an evidence stop since the request changed the
            // generation: that one decided, this stop does nothing.
            const std::optional<std::int64_t> stopped = bridge->stop(checked_generation);
            if (stopped) {
                StopResult result;
                result.port_id = port_id;
                result.cfg = cfg;
                result.bridge = bridge;
                result.generation = stopped;
                result.restart_after = restart_after;
                state.msg_queue.post(std::move(result));
            }
        }
    } catch (...) {
        try {
            state.thread_log("[" + cfg.name +
                             "] Ошибка остановки: " + format_exception(std::current_exception()));
        } catch (...) {
            // Nothing is left that could report it.
        }
    }
    try {
        state.thread_status(port_id);
    } catch (...) {
        // As above.
    }
}

void Orchestration::stop_port(const std::string& port_id, bool /*disable_wt32*/,
                              bool restart_after) {
    const PortRow row = ctx_.devices().find(port_id);
    if (!row) {
        return;
    }
    const PortConfig cfg = *row;
    // The cancel comes before the generation is read: a start that is still being prepared can
    // then no longer start the session behind this stop's back.
    ctx_.devices().cancel_requests(port_id);
    const BridgeSessionPtr bridge = ctx_.devices().session(port_id);
    std::optional<std::int64_t> checked_generation;
    if (bridge) {
        checked_generation = bridge->snapshot().generation;
    }
    ctx_.log("[" + cfg.name + "] Остановка моста.");
    WorkerContext ctx = ctx_.worker_context();
    ctx_.launch_worker("остановки моста [" + cfg.name + "]", [ctx, port_id, cfg, bridge,
                                                              checked_generation, restart_after] {
        run_stop_worker(ctx, port_id, cfg, bridge, checked_generation, restart_after);
    });
}

}  // namespace portolan
