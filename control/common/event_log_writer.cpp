#include "control/common/event_log_writer.h"

#include <cstdio>
#include <ctime>
#include <string_view>

#include "app/constants.h"
#include "core/utf8.h"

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
        line = "[" + event_log_time_text(clock) + "] ";
        // Each line of a text of several lines is cut by itself.
        for (std::size_t start = 0;;) {
            const std::size_t end = text.find('\n', start);
            line +=
                utf8::cut(std::string_view(text).substr(start, end - start), LOG_LINE_MAX_CHARS);
            if (end == std::string::npos) {
                break;
            }
            line += '\n';
            start = end + 1;
        }
    } catch (...) {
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
        // The panel is an editable text: the user may have deleted lines or emptied it, so only
        // the panel knows how many lines it holds.
        const std::size_t lines = panel.log_panel_line_count();
        if (lines > panel_max_lines_) {
            panel.log_panel_drop_first_lines(lines - panel_max_lines_);
        }
    } catch (...) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace portolan
