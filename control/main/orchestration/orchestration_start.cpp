// Starting a row: the request on the UI thread refuses in a fixed order and records the request;
// the start worker prepares the device, starts the session and posts the outcome.
#include "app/constants.h"
#include "app/host_keys.h"
#include "control/common/session_state.h"
#include "control/main/orchestration/orchestration.h"
#include "control/main/orchestration/orchestration_workers.h"
#include "control/main/table_facts.h"
#include "core/errors.h"

namespace portolan {

std::string start_failure_trace(const std::string& step, const PortConfig& cfg,
                                const std::string& error) {
    return "[" + cfg.name + "] Ход неудачного старта:\n  шаг: " + step + "\n  строка: " + cfg.name +
           " (" + cfg.id + ")\n  WT32: " + cfg.host + ":" + std::to_string(cfg.tcp_port) +
           ", COM " + cfg.bridge_com + "\n  " + error;
}

namespace {

// Steps 1 to 5 of a start; `step` names the step under way for the failure trace. Returns
// without a result when the request was cancelled or went stale.
void attempt_start(const WorkerContext& ctx, const std::string& port_id, const PortConfig& cfg,
                   const BridgeSessionPtr& bridge, const CancelSignal& cancel, const char*& step) {
    AppState& state = *ctx.state;
    step = "остановка прежнего сеанса";
    if (session_failed(*bridge)) {
        bridge->stop();
    }
    step = "подготовка WT32";
    const Json prepared = prepare_wt32_bridge_for_start(ctx, cfg);
    if (cancel->is_set() || !state._result_is_current(port_id, cfg, bridge)) {
        return;
    }
    step = "запуск моста";
    if (!bridge->start(cfg, prepared["_device_status"], cancel.get())) {
        return;
    }
    step = "отправка результата";
    StartResult result;
    result.cancel = cancel;
    result.port_id = port_id;
    result.cfg = cfg;
    result.bridge = bridge;
    result.generation = bridge->snapshot().generation;
    state.msg_queue.post(std::move(result));
}

void report_failed_start(const WorkerContext& ctx, const std::string& port_id,
                         const PortConfig& cfg, const BridgeSessionPtr& bridge,
                         const CancelSignal& cancel, const char* step, const std::string& error,
                         const std::string& failure_state) {
    AppState& state = *ctx.state;
    // A cancelled or stale start fails silently and leaves the session to whoever owns it now.
    if (cancel->is_set() || !state._result_is_current(port_id, cfg, bridge)) {
        return;
    }
    bridge->set_last_error(error);
    state.thread_log("[" + cfg.name + "] Старт не удался: " + error +
                     ". Проверьте, что режим прозрачного RS485 COM включен в web-интерфейсе WT32.");
    state.thread_log(start_failure_trace(step, cfg, error));
    bridge->stop();
    const BridgeSnapshot after = bridge->snapshot();
    StartResult result;
    result.cancel = cancel;
    result.port_id = port_id;
    result.cfg = cfg;
    result.bridge = bridge;
    result.generation = after.generation;
    result.error = after.last_error.empty() ? error : after.last_error;
    result.state = failure_state;
    state.msg_queue.post(std::move(result));
}

}  // namespace

void run_start_worker(const WorkerContext& ctx, const std::string& port_id, const PortConfig& cfg,
                      const BridgeSessionPtr& bridge, const CancelSignal& cancel) noexcept {
    const char* step = "";
    try {
        try {
            attempt_start(ctx, port_id, cfg, bridge, cancel, step);
        } catch (const DeviceBusyError&) {
            report_failed_start(ctx, port_id, cfg, bridge, cancel, step,
                                format_exception(std::current_exception()), BUSY_STATE_TEXT);
        } catch (...) {
            report_failed_start(ctx, port_id, cfg, bridge, cancel, step,
                                format_exception(std::current_exception()), "");
        }
    } catch (...) {
        // The failure path failed too (a session call raised): the final step still runs.
    }
    try {
        // A newer request of the row keeps its marks.
        ctx.state->devices.end_start(port_id, cancel);
        ctx.state->thread_status(port_id);
    } catch (...) {
        // Nothing is left that could report it.
    }
}

void Orchestration::start_port(const std::string& port_id) {
    BridgeSessionPtr bridge;
    std::string duplicate;
    if (ctx_.closing()) {
        return;
    }
    const PortRow row = ctx_.devices().find(port_id);
    if (!row) {
        return;
    }
    if (!row->enabled) {
        ctx_.log("[" + row->name + "] Порт отключен в настройках.");
        return;
    }
    if (std::string invalid = invalid_settings_text(*row); !invalid.empty()) {
        ctx_.log(invalid);
        return;
    }
    duplicate = duplicate_ip_text(*row, duplicate_host_keys(ctx_.devices().hosts()));
    if (!duplicate.empty()) {
        ctx_._mark_duplicate_row(row);
        ctx_.save_config();
        ctx_._rows_changed();
        ctx_.view().show_warning(APP_NAME, duplicate);
        return;
    }
    bridge = ctx_.devices().session(port_id);
    if (!bridge) {
        return;  // every row has a session once the table is in step; this one not yet
    }
    if (session_runs(*bridge)) {
        return;
    }
    const CancelSignal cancel = ctx_.devices().begin_start(port_id);
    if (!cancel) {
        return;
    }
    const PortConfig cfg = *row;
    ctx_.log("[" + cfg.name + "] Запуск моста " + cfg.user_com + " -> " + cfg.host + ":" +
             std::to_string(cfg.tcp_port) + ".");
    WorkerContext ctx = ctx_.worker_context();
    if (!ctx_.launch_worker("запуска моста [" + cfg.name + "]",
                            [ctx, port_id, cfg, bridge, cancel] {
                                run_start_worker(ctx, port_id, cfg, bridge, cancel);
                            })) {
        ctx_.devices().end_start(port_id, cancel);
    }
}

}  // namespace portolan
