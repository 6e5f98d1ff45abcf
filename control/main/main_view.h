// What the main window's controller asks of its window: building the widgets, the message boxes,
// the device table, the log panel, the toolbar's action buttons and the window operations. The
// program's Tk window implements it; tests use a recording fake. Every call is made on the UI
// thread, never while the device table's lock is held.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/display_state.h"
#include "app/port_record.h"
#include "control/common/close_choice.h"
#include "control/common/event_log_writer.h"
#include "control/common/port_dialog_rules.h"
#include "control/common/tray_handle.h"
#include "control/common/window_view.h"

namespace portolan {

// One line of the device table, keyed by the row's id.
struct TableRow {
    std::string id;
    std::vector<std::string> values;  // enabled, name, user_com, com_pair, host, tcp_port, line,
                                      // state, traffic
    RowTag tag = RowTag::offline;
    bool operator==(const TableRow&) const = default;
};

// The window operations come from WindowView.
class MainView : public LogPanelView, public WindowView {
  public:
    virtual ~MainView() = default;

    // Builds every widget; the log panel starts hidden.
    virtual void build_ui() = 0;

    // Modal boxes titled `title`; the question gives true for "Yes".
    virtual void show_info(const std::string& title, const std::string& text) = 0;
    virtual void show_warning(const std::string& title, const std::string& text) = 0;
    virtual void show_error(const std::string& title, const std::string& text) = 0;
    virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
    // The same question with "No" as the answer a bare Return gives: for a question whose "Yes"
    // runs something that came from outside.
    virtual bool ask_yes_no_default_no(const std::string& title, const std::string& text) = 0;

    // The log panel: append text (ending in a line feed) and scroll to the end; drop lines from
    // the top; the lines it holds.
    void log_panel_append(const std::string& text) override = 0;
    void log_panel_drop_first_lines(std::size_t count) override = 0;
    std::size_t log_panel_line_count() const override = 0;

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

    // ---- Table commands: the port dialog, the clipboard, file choosers, table selection -----
    // Opens the modal port dialog over the main window, filled from `port` and judging its COM
    // choice against `com_state`; gives the settings Apply accepted (read, normalised and checked
    // by check_port_dialog_fields), or none when it was cancelled. The dialog refuses bad fields
    // itself and stays open meanwhile.
    virtual std::optional<PortSettings> ask_port_dialog(const std::string& title,
                                                        const PortConfig& port,
                                                        const PortDialogComState& com_state) = 0;
    // The system clipboard's text, or none when it is empty, holds no text or holds more than
    // CLIPBOARD_TEXT_MAX_BYTES (read no further). Never throws.
    virtual std::optional<std::string> clipboard_text() = 0;
    // Empties the clipboard and puts `text` on it; throws when the toolkit refuses.
    virtual void set_clipboard_text(const std::string& text) = 0;
    // (label, pattern) pairs of a file chooser, such as ("JSON настройки", "*.json").
    using FileTypes = std::vector<std::pair<std::string, std::string>>;
    // The modal save-file chooser over the main window; adds `default_extension` to a name typed
    // without one. None when cancelled.
    virtual std::optional<std::string> ask_save_path(const std::string& title,
                                                     const std::string& default_extension,
                                                     const FileTypes& file_types) = 0;
    // The modal open-file chooser over the main window. None when cancelled.
    virtual std::optional<std::string> ask_open_path(const std::string& title,
                                                     const FileTypes& file_types) = 0;
    // Makes the line `id` the only selected line; makes it the focused line.
    virtual void select_row(const std::string& id) = 0;
    virtual void focus_row(const std::string& id) = 0;
};

// ---- Main window: header counts, log panel, close question and tray ----------------------------

// The window's sizes as the log panel's resize reads them, all in pixels; `zoomed` when the
// window is maximised.
struct WindowMetrics {
    bool zoomed = false;
    int width = 0;
    int requested_width = 0;
    int min_width = 0;
    int height = 0;
    int min_height = 0;
    int screen_height = 0;
    int root_x = 0;
    int root_y = 0;
    int panel_requested_height = 0;
    // The outer height of the frame the window manager draws around the window (title bar and
    // borders included); the window's own height when nothing frames it, 0 when unknown.
    int frame_height = 0;
    // The screen's width and the frame's outer width (as frame_height); 0 when unknown.
    int screen_width = 0;
    int frame_width = 0;
};

// What the main window offers beyond MainView; the program's Tk window implements both, the
// controller finds it on its view and leaves these parts out on a view without them.
class MainWindowView {
  public:
    virtual ~MainWindowView() = default;
    // The three header badges and the status line.
    virtual void set_badges(const std::string& total, const std::string& online,
                            const std::string& offline) = 0;
    virtual void set_status_text(const std::string& text) = 0;

    // The log panel: placed in the bottom strip or removed (keeping its grid options), and the
    // toggle button's caption.
    virtual void place_log_panel(bool shown) = 0;
    virtual void set_log_toggle_text(const std::string& text) = 0;
    // Reads the window state first (none when that read fails), then lets pending layout work
    // finish and reads the sizes.
    virtual std::optional<WindowMetrics> window_metrics() = 0;
    // "WxH" or "WxH+X+Y".
    virtual void set_window_geometry(const std::string& geometry) = 0;

    // The close question, modal.
    virtual CloseChoice ask_close_action() = 0;
    // A new tray icon (not started) whose callbacks run on the tray's own thread.
    virtual std::unique_ptr<TrayHandle> make_tray_icon(const std::string& tooltip,
                                                       std::function<void()> restore_cb,
                                                       std::function<void()> exit_cb) = 0;
    // The About dialog, modal over the window.
    virtual void show_about() = 0;
};

}  // namespace portolan
