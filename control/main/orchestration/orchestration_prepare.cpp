// Device preparation before a start: the device's bridge must be in the transparent COM mode,
// free of other clients and at the row's line settings before the session opens anything.
#include "app/constants.h"
#include "control/main/orchestration/orchestration_workers.h"
#include "core/errors.h"
#include "device/bridge_rules.h"

namespace portolan {

Json prepare_wt32_bridge_for_start(const WorkerContext& ctx, const PortConfig& cfg) {
    DeviceClientPtr client =
        ctx.device_clients->create(cfg.host, cfg.web_password, DEVICE_CLIENT_TIMEOUT_SEC);
    client->login();
    Json status = client->get_bridge();

    // A refused device is left untouched: nothing is written to a device in the wrong mode or
    // one that another client holds (whoever it is).
    if (std::string problem = bridge_status_mode_problem(status); !problem.empty()) {
        throw RuntimeError(problem);
    }
    if (std::string busy = bridge_busy_problem(status); !busy.empty()) {
        throw DeviceBusyError(busy);
    }

    std::vector<std::string> mismatches = bridge_all_mismatches(status, cfg);
    if (!mismatches.empty()) {
        ctx.state->thread_log("[" + cfg.name + "] Параметры WT32 отличаются от настроек строки: " +
                              bridge_mismatch_text(mismatches) + ". Применяю настройки строки.");
        client->set_bridge(cfg, true);
        status = client->wait_bridge_listening(ctx.bridge_listen_wait_sec);
    } else {
        ctx.state->thread_log("[" + cfg.name + "] Параметры WT32 подтверждены.");
    }

    mismatches = bridge_all_mismatches(status, cfg);
    if (!mismatches.empty()) {
        throw RuntimeError("WT32 не подтвердил параметры связи: " +
                           bridge_mismatch_text(mismatches));
    }

    Json device_status = client->get_status();
    Json prepared = status;
    prepared.erase("_device_status");
    prepared["_device_status"] = std::move(device_status);
    return prepared;
}

}  // namespace portolan
