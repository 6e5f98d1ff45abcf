// The event log: one timestamped line to the log file and the log panel.
#include <cstdio>
#include <ctime>

#include "control/multi_port_app.h"
#include "core/errors.h"

namespace portolan {

std::string MultiPortApp::local_time_text() const {
    if (services_.local_time_text) {
        return services_.local_time_text();
    }
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

void MultiPortApp::log(const std::string& text) noexcept {
    require_window_lock_free("log");
    std::string line;
    try {
        line = "[" + local_time_text() + "] " + text;
    } catch (...) {
        return;
    }
    // A log file that cannot be written (no data folder, a full disk) must not cost the line in
    // the panel, nor fail whoever logs.
    try {
        services_.log_file.append(line);
    } catch (...) {
    }
    try {
        view().log_panel_append(line + "\n");
        std::size_t added = 1;
        for (char c : text) {
            added += c == '\n' ? 1 : 0;
        }
        log_panel_lines_ += added;
        if (log_panel_lines_ > LOG_PANEL_MAX_LINES) {
            view().log_panel_drop_first_lines(log_panel_lines_ - LOG_PANEL_MAX_LINES);
            log_panel_lines_ = LOG_PANEL_MAX_LINES;
        }
    } catch (...) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace portolan
