// The single-port window's services in the program.
#include "app/paths.h"
#include "control/common/real_services.h"
#include "control/single/single_port_app.h"

namespace portolan::single {

// The view and scheduler pointers stay null in the result, so the caller must set them before use.
// The two paths are copied at this moment; changing CONFIG_PATH or LOG_PATH later does not reach
// these services.
Services real_services() {
    Services s;
    s.launcher = std::make_shared<ThreadWorkerLauncher>();
    s.sessions = std::make_shared<PortolanSessionFactory>();
    s.device_clients = std::make_shared<Wt32ClientFactory>();
    s.com = std::make_shared<SystemComEnvironment>();
    s.config = std::make_shared<FileConfigStorage>();
    s.config_path = CONFIG_PATH;
    s.log_file = EventLogFile(LOG_PATH);
    s.data_dir = app_data_dir();
    return s;
}

}  // namespace portolan::single
