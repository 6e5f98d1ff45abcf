/*
 * Stamps a text with the time and sends it to the log file and the panel, each in its own try
 * block so that a failing file does not cost the panel its line.
 */
#include "control/event_log_writer.h"

#include <cstdio>
#include <ctime>

namespace portolan {

std::string event_log_time_text(const std::function<std::string()>& clock) {
    if (clock) {
        return clock();
    }
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

void EventLogWriter::write(const std::string& text, const std::function<std::string()>& clock,
                           EventLogFile& file, LogPanelView& panel) noexcept {
    std::string line;
    try {
        line = "[" + event_log_time_text(clock) + "] " + text;
    } catch (...) {
        // A clock that throws loses the whole message, as there is no line to write yet.
        return;
    }
    try {
        file.append(line);
    } catch (...) {
    }
    try {
        panel.log_panel_append(line + "\n");
        if (panel_max_lines_ == 0) {
            return;
        }
        // Two newlines in the text make three panel lines: with 499 held and a limit of 500 the
        // count reaches 502, so the first two are dropped.
        std::size_t added = 1;
        for (char c : text) {
            added += c == '\n' ? 1 : 0;
        }
        panel_lines_ += added;
        if (panel_lines_ > panel_max_lines_) {
            panel.log_panel_drop_first_lines(panel_lines_ - panel_max_lines_);
            panel_lines_ = panel_max_lines_;
        }
    } catch (...) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace portolan
