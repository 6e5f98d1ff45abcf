// The main window's event log: one timestamped line to the log file and the capped log panel.
#include "control/main/multi_port_app.h"

namespace portolan {

void MultiPortApp::log(const std::string& text) noexcept {
    require_window_lock_free("log");
    event_log_.write(text, services_.local_time_text, services_.log_file, view());
}

}  // namespace portolan
