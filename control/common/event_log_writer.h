// The event-log line writer both windows share: one timestamped line to the rotating log file and
// to the window's log panel, optionally keeping the panel to a number of lines.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "control/common/event_log_file.h"

namespace portolan {

// The log panel as a window offers it. Called on the UI thread only.
class LogPanelView {
  public:
    virtual ~LogPanelView() = default;
    // Appends text (ending in a line feed) to the panel and scrolls to the end.
    virtual void log_panel_append(const std::string& text) = 0;
    // Removes the oldest lines; only a writer with a line cap asks for it.
    virtual void log_panel_drop_first_lines(std::size_t count) { (void)count; }
    // The lines the panel holds now, the last one counted whether or not it ends in a line feed;
    // only a writer with a line cap asks for it.
    virtual std::size_t log_panel_line_count() const { return 0; }
};

// "YYYY-MM-DD HH:MM:SS" in local time, or the text of `clock` when one is given (tests).
std::string event_log_time_text(const std::function<std::string()>& clock);

class EventLogWriter {
  public:
    // panel_max_lines 0 leaves the panel uncapped.
    explicit EventLogWriter(std::size_t panel_max_lines = 0) : panel_max_lines_(panel_max_lines) {}

    // Writes "[time] text" to the file and the panel. Never fails its caller: a file that cannot
    // be written (no data folder, a full disk) does not cost the line in the panel, and a panel
    // that fails sends the line to stderr.
    void write(const std::string& text, const std::function<std::string()>& clock,
               EventLogFile& file, LogPanelView& panel) noexcept;

  private:
    std::size_t panel_max_lines_;
};

}  // namespace portolan
