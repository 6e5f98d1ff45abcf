// The main window's event log panel under the status bar and its header counts: showing and
// hiding the panel, growing or shrinking the window by the panel's height, and the badges and
// status line. On a view without them (no MainWindowView) each call does nothing.
#pragma once

#include <vector>

#include "control/main/main_view.h"

namespace portolan {

class WindowLogPanel {
  public:
    explicit WindowLogPanel(MainWindowView* window) : window_(window) {}

    void toggle_log_panel();
    void _apply_log_panel_state();
    void _resize_for_log_panel(bool expand);
    // The badges and the status line from the tags of one refresh's lines; `unsaved` adds that
    // the settings are not saved.
    void _show_counts(const std::vector<TableRow>& lines, bool unsaved = false);

    bool log_collapsed = true;
    // What the last opening added to the window's height (less than the panel asked for when
    // the screen's bottom cut it, nothing when the window was maximised); the closing after it
    // takes back this much, and it is 0 again.
    int log_panel_height_delta = 0;

  private:
    MainWindowView* window_;
};

}  // namespace portolan
