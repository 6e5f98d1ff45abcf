// Device health checks: the timer, the check request and the check worker. The worker judges
// the device against the row copy it was given and posts one result; whether that result still
// applies is decided by the pump through the request token and the row's currency.
#include "app/constants.h"
#include "app/line_settings.h"
#include "control/main/orchestration/orchestration.h"
#include "control/main/orchestration/orchestration_workers.h"
#include "core/errors.h"
#include "device/bridge_rules.h"

namespace portolan {

namespace {

// Whether the check should end early: a newer check replaced its token (or the row's requests
// were cancelled), or the row, its session or its generation moved on.
bool check_superseded(AppState& state, const std::string& port_id, const PortConfig& cfg,
                      const BridgeSessionPtr& bridge, const HealthTokenPtr& token,
                      std::optional<std::int64_t> checked_generation) {
    if (!state.devices.check_current(port_id, token)) {
        return true;
    }
    return !state._result_is_current(port_id, cfg, bridge, checked_generation);
}

struct CheckOutcome {
    bool online = false;
    std::string message;
    bool blocking = false;
    std::string state;
    bool invalidated = false;
};

// Steps 1 to 11 of a check; a finding is raised, an early end returns with the starting values.
void judge_device(const WorkerContext& ctx, const std::string& port_id, const PortConfig& cfg,
                  const BridgeSessionPtr& bridge, const HealthTokenPtr& token,
                  std::optional<std::int64_t> checked_generation, bool own_bridge_active,
                  CheckOutcome& out) {
    AppState& state = *ctx.state;
    DeviceClientPtr client =
        ctx.device_clients->create(cfg.host, cfg.web_password, CHECK_CLIENT_TIMEOUT_SEC);
    client->login();
    const Json data = client->get_status();
    // The generation is tested before any evidence is judged, so an old check never stops a
    // newer session; the session tests it once more under its own lock.
    if (check_superseded(state, port_id, cfg, bridge, token, checked_generation)) {
        return;
    }
    const bool own = bridge && own_bridge_active && checked_generation;
    if (own && bridge->observe_device_boot(data, *checked_generation)) {
        out.invalidated = true;
        out.blocking = true;
        throw RuntimeError("WT32 перезапущен; ожидается новое COM-соединение");
    }
    const Json bridge_status = client->get_bridge();
    if (check_superseded(state, port_id, cfg, bridge, token, checked_generation)) {
        return;
    }
    if (own && bridge->observe_device_peer(bridge_status, *checked_generation)) {
        out.invalidated = true;
        out.blocking = true;
        throw RuntimeError("WT32 закрыл COM-сеанс; ожидается новое соединение");
    }
    // While the own session is active, a connected client is that session.
    if (std::string busy = bridge_busy_problem(bridge_status);
        !busy.empty() && !own_bridge_active) {
        out.blocking = true;
        out.state = BUSY_STATE_TEXT;
        throw DeviceBusyError(busy);
    }
    const std::vector<std::string> mismatches = bridge_all_mismatches(bridge_status, cfg);
    if (!mismatches.empty()) {
        out.blocking = true;
        throw RuntimeError("Параметры WT32 не совпадают: " + bridge_mismatch_text(mismatches));
    }
    out.online = true;
    std::string ip = text_or(data.value("ip", Json()), "");
    if (ip.empty()) {
        ip = text_or(data.value("eth_ip", Json()), "");
    }
    if (ip.empty()) {
        ip = cfg.host;
    }
    out.message = "WT32 на связи, IP " + ip + "; параметры RS485 подтверждены";
}

}  // namespace

void run_check_worker(const WorkerContext& ctx, const std::string& port_id, const PortConfig& cfg,
                      const BridgeSessionPtr& bridge, const HealthTokenPtr& token,
                      std::optional<std::int64_t> checked_generation,
                      bool own_bridge_active) noexcept {
    CheckOutcome out;
    try {
        judge_device(ctx, port_id, cfg, bridge, token, checked_generation, own_bridge_active, out);
    } catch (...) {
        out.message = format_exception(std::current_exception());
    }
    try {
        HealthResult result;
        result.port_id = port_id;
        result.cfg = cfg;
        result.bridge = bridge;
        result.generation = out.invalidated && checked_generation
                                ? std::optional<std::int64_t>(*checked_generation + 1)
                                : checked_generation;
        result.request = token;
        result.checked_generation = checked_generation;
        result.invalidated = out.invalidated;
        result.health.online = out.online;
        result.health.message = out.message;
        result.health.blocking = out.blocking;
        result.health.state = out.state;
        result.health.checked_at = ctx.clock->now();
        result.health.tcp_rx_baseline = 0;
        if (bridge) {
            try {
                result.health.tcp_rx_baseline = bridge->snapshot().tcp_rx;
            } catch (...) {
                // The result is posted all the same: it is what releases the row's busy mark.
            }
        }
        ctx.state->msg_queue.post(std::move(result));
    } catch (...) {
        // Only an exhausted allocator lands here; the row's requests are cancelled with it.
    }
}

void Orchestration::_health_tick() {
    ctx_.run_guarded([this] {
        const double at = ctx_.now();
        std::vector<std::string> due;
        const std::map<std::string, RowRuntime> runtime = ctx_.devices().copy();
        for (const PortRow& row : ctx_.devices().rows()) {
            // A row that may not start is left alone: the table shows why instead.
            if (line_setting_fault(*row)) {
                continue;
            }
            auto it = runtime.find(row->id);
            const double last_check = it == runtime.end() || !it->second.health
                                          ? 0.0
                                          : it->second.health->last_check.value_or(0.0);
            if (at - last_check >= HEALTH_RECHECK_SEC) {
                due.push_back(row->id);
            }
        }
        // A row whose check cannot be started is skipped; the others are still checked.
        for (const std::string& id : due) {
            ctx_.run_guarded([&] { check_port_async(id, false); });
        }
    });
    if (!ctx_.closing()) {
        ctx_._schedule(HEALTH_MS, [this] { _health_tick(); });
    }
}

void Orchestration::check_port_async(const std::string& port_id, bool force) {
    if (ctx_.closing()) {
        return;
    }
    const PortRow row = ctx_.devices().find(port_id);
    if (!row) {
        return;
    }
    const PortConfig cfg = *row;
    const HealthTokenPtr token = ctx_.devices().begin_check(port_id, force);
    if (!token) {
        return;
    }
    const BridgeSessionPtr bridge = ctx_.devices().session(port_id);
    // Taken now, at request time: a session whose pump fails after this still counts as active
    // for this check.
    bool own_bridge_active = false;
    std::optional<std::int64_t> checked_generation;
    if (bridge) {
        const BridgeSnapshot snap = bridge->snapshot();
        own_bridge_active = snap.active;
        checked_generation = snap.generation;
    }
    WorkerContext ctx = ctx_.worker_context();
    if (!ctx_.launch_worker(
            "проверки WT32 [" + cfg.name + "]",
            [ctx, port_id, cfg, bridge, token, checked_generation, own_bridge_active] {
                run_check_worker(ctx, port_id, cfg, bridge, token, checked_generation,
                                 own_bridge_active);
            })) {
        ctx_.devices().finish_check(port_id, token);
    }
}

}  // namespace portolan
