// What the main window's controller is built on: the window, the timers, the worker threads,
// the bridge sessions, the device clients, the machine's COM ports and config.json. The program
// passes the real ones; tests pass fakes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "control/common/com_environment.h"
#include "control/common/config_storage.h"
#include "control/common/device_client_factory.h"
#include "control/common/event_log_file.h"
#include "control/common/scheduler.h"
#include "control/common/session_factory.h"
#include "control/common/worker_launcher.h"
#include "control/main/main_view.h"
#include "core/clock.h"

namespace portolan {

struct AppServices {
    std::shared_ptr<MainView> view;
    std::shared_ptr<Scheduler> scheduler;
    std::shared_ptr<const Clock> clock;
    std::shared_ptr<WorkerLauncher> launcher;
    std::shared_ptr<SessionFactory> sessions;
    std::shared_ptr<DeviceClientFactory> device_clients;
    std::shared_ptr<ComEnvironment> com;
    std::shared_ptr<ConfigStorage> config;
    EventLogFile log_file{"portolan.log"};
    // The local time as "%Y-%m-%d %H:%M:%S"; the system's local time when empty.
    std::function<std::string()> local_time_text;
    // How long a start waits for the device's bridge to listen after a settings write.
    double bridge_listen_wait_sec = BRIDGE_LISTEN_WAIT_SEC;
    // Pair tool runs wait at most this long; the worker asks for the start this much later.
    int pair_tool_timeout_sec = 30;
    int pair_start_delay_ms = 1000;
};

}  // namespace portolan
