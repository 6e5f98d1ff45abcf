// What the main window's controller asks of its window: building the widgets, the message boxes,
// the device table, the log panel, the toolbar's action buttons and the window operations. The
// program's Tk window implements it; tests use a recording fake. Every call is made on the UI
// thread, never while the window lock is held.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/display_state.h"

namespace portolan {

// One line of the device table, keyed by the row's id.
struct TableRow {
    std::string id;
    std::vector<std::string> values;  // enabled, name, user_com, com_pair, host, tcp_port, line,
                                      // state, traffic
    RowTag tag = RowTag::offline;
    bool operator==(const TableRow&) const = default;
};

class MainView {
  public:
    virtual ~MainView() = default;

    // Builds every widget; the log panel starts hidden.
    virtual void build_ui() = 0;

    // Modal boxes titled `title`; the question gives true for "Yes".
    virtual void show_info(const std::string& title, const std::string& text) = 0;
    virtual void show_warning(const std::string& title, const std::string& text) = 0;
    virtual void show_error(const std::string& title, const std::string& text) = 0;
    virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;

    // The log panel: append text (ending in a line feed) and scroll to the end; drop lines from
    // the top.
    virtual void log_panel_append(const std::string& text) = 0;
    virtual void log_panel_drop_first_lines(std::size_t count) = 0;

    // Brings the table to these lines in this order: lines are updated in place by id, new ones
    // appended, lines whose id is not given deleted.
    virtual void render_table(const std::vector<TableRow>& rows) = 0;
    // Toolbar buttons by key: "edit", "delete", "copy", "paste", "pair".
    virtual void set_action_enabled(const std::string& key, bool enabled) = 0;
    // Whether the toolbar exists yet.
    virtual bool has_toolbar() const = 0;
    // The selected table line ids in the table's order, and the focused line id ("" for none).
    virtual std::vector<std::string> selection() const = 0;
    virtual std::string focused() const = 0;

    // Window operations.
    virtual void withdraw() = 0;
    virtual void deiconify() = 0;
    virtual void lift() = 0;
    virtual void focus_force() = 0;
    virtual void destroy_window() = 0;
    // The window manager's close request calls `handler`.
    virtual void bind_close_request(std::function<void()> handler) = 0;
};

}  // namespace portolan
