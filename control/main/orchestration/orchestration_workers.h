// The background halves of a row's start, stop and health check. Each worker owns what it
// uses (the shared state, the device-client factory, the clock, its copy of the row and the
// session) and never the window, so it may outlive the window; it reaches the window only by
// posting to the shared queue and through AppState's lock-taking lookups.
//
// Every worker body catches everything: none of them lets a failure leave its thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "control/common/device_client_factory.h"
#include "control/main/app_state.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/values.h"

namespace portolan {

struct WorkerContext {
    AppStatePtr state;
    std::shared_ptr<DeviceClientFactory> device_clients;
    std::shared_ptr<const Clock> clock;
    // How long a start waits for the device's bridge to listen again after a settings write.
    double bridge_listen_wait_sec = BRIDGE_LISTEN_WAIT_SEC;
};

// A device that another client holds: the start and the check refuse it with the row state
// BUSY_STATE_TEXT. Its text reads as any RuntimeError's.
class DeviceBusyError : public RuntimeError {
  public:
    using RuntimeError::RuntimeError;
};

// Brings the device named by `cfg` to the row's line settings and gives the last bridge status
// judged, followed by `_device_status` (the device status read last). Raises every refusal
// (wrong mode, busy, settings not confirmed) and every failure of the device client.
Json prepare_wt32_bridge_for_start(const WorkerContext& ctx, const PortConfig& cfg);

// The start worker: prepares the device, starts the session, posts the outcome, and always ends
// by releasing its own request marks and posting a status message.
void run_start_worker(const WorkerContext& ctx, const std::string& port_id, const PortConfig& cfg,
                      const BridgeSessionPtr& bridge, const CancelSignal& cancel) noexcept;

// The stop worker: stops the session only while it still has `checked_generation`.
void run_stop_worker(const WorkerContext& ctx, const std::string& port_id, const PortConfig& cfg,
                     const BridgeSessionPtr& bridge, std::optional<std::int64_t> checked_generation,
                     bool restart_after) noexcept;

// The check worker: reads the device, judges it, and posts exactly one HealthResult.
void run_check_worker(const WorkerContext& ctx, const std::string& port_id, const PortConfig& cfg,
                      const BridgeSessionPtr& bridge, const HealthTokenPtr& token,
                      std::optional<std::int64_t> checked_generation,
                      bool own_bridge_active) noexcept;

// The failure trace a failed start logs after its one-line message: the step, the row, the
// device, then the one-line error text.
std::string start_failure_trace(const std::string& step, const PortConfig& cfg,
                                const std::string& error);

}  // namespace portolan
