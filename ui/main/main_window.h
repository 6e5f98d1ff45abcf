// The main window in Tk: the header with its badges, the toolbar, the device table, the status
// bar and the event log panel, plus the window operations, message boxes, the close question and
// the tray icon that the controller asks for. The buttons and keys call the controller attached
// with attach(); until then they do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/main/main_commands.h"
#include "control/main/main_view.h"
#include "ui/main/toolbar_icons.h"
#include "ui/tk/interp.h"
#include "ui/tk/photo.h"
#include "ui/tk/text_fit.h"
#include "ui/tk/toplevel.h"
#include "ui/tk/variable.h"
#include "ui/widgets/auto_hide_scrollbar.h"

namespace portolan {

class MainWindow final : public tk::Toplevel<MainView>,
                         public MainWindowView,
                         public std::enable_shared_from_this<MainWindow> {
  public:
    static constexpr int WIDTH = 1180;
    static constexpr int HEIGHT = 650;
    static constexpr int MIN_WIDTH = 980;
    static constexpr int MIN_HEIGHT = 560;

    // Themes the Tk main window "." and gives it its title, icon, size and minimum size.
    explicit MainWindow(tk::Interp& tk);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void attach(std::weak_ptr<MainCommands> app) { app_ = std::move(app); }

    // MainView
    void build_ui() override;
    void show_info(const std::string& title, const std::string& text) override;
    void show_warning(const std::string& title, const std::string& text) override;
    void show_error(const std::string& title, const std::string& text) override;
    bool ask_yes_no(const std::string& title, const std::string& text) override;
    bool ask_yes_no_default_no(const std::string& title, const std::string& text) override;
    void log_panel_append(const std::string& text) override;
    void log_panel_drop_first_lines(std::size_t count) override;
    std::size_t log_panel_line_count() const override;
    void render_table(const std::vector<TableRow>& rows) override;
    void set_action_enabled(const std::string& key, bool enabled) override;
    bool has_toolbar() const override { return !action_buttons_.empty(); }
    std::vector<std::string> selection() const override;
    std::string focused() const override;
    std::optional<PortSettings> ask_port_dialog(const std::string& title, const PortConfig& port,
                                                const PortDialogComState& com_state) override;
    std::optional<std::string> clipboard_text() override;
    void set_clipboard_text(const std::string& text) override;
    std::optional<std::string> ask_save_path(const std::string& title,
                                             const std::string& default_extension,
                                             const FileTypes& file_types) override;
    std::optional<std::string> ask_open_path(const std::string& title,
                                             const FileTypes& file_types) override;
    void select_row(const std::string& id) override;
    void focus_row(const std::string& id) override;

    // MainWindowView
    void set_badges(const std::string& total, const std::string& online,
                    const std::string& offline) override;
    void set_status_text(const std::string& text) override;
    void place_log_panel(bool shown) override;
    void set_log_toggle_text(const std::string& text) override;
    std::optional<WindowMetrics> window_metrics() override;
    void set_window_geometry(const std::string& geometry) override;
    CloseChoice ask_close_action() override;
    std::unique_ptr<TrayHandle> make_tray_icon(const std::string& tooltip,
                                               std::function<void()> restore_cb,
                                               std::function<void()> exit_cb) override;
    void show_about() override;

    // A click on the table at (x, y): on the empty area below the rows it clears the selection
    // and the focus; on a row or a heading it changes nothing. The table's own handling follows.
    void _tree_click_clear_empty(int x, int y);

    // Where the log panel's resize reads the window state ("normal", "zoomed", ...) in place of
    // Tk's state and X11's maximised attribute: tests put a reader here to take that branch
    // without a window manager.
    std::function<std::string()> window_state_reader;
    // The header icon (the application PNG by default); set before build_ui.
    std::string header_icon_path;

    // Widget paths, for the controller's tests and screenshots.
    const std::string& window() const noexcept { return window_; }
    const std::string& tree() const noexcept { return tree_; }
    const std::string& log_frame() const noexcept { return log_frame_; }
    const std::string& log_text() const noexcept { return log_text_; }
    const std::string& log_toggle_btn() const noexcept { return log_toggle_btn_; }
    const std::string& toolbar() const noexcept { return toolbar_; }
    std::string action_button(const std::string& key) const;
    // The keys of action_buttons in the order they were registered.
    const std::vector<std::string>& action_keys() const noexcept { return action_keys_; }
    bool has_header_icon() const noexcept { return header_icon_ != nullptr; }
    const AutoHideScrollbar& table_scroll_y() const { return *table_scroll_y_; }
    const AutoHideScrollbar& table_scroll_x() const { return *table_scroll_x_; }
    std::string total_badge() const;
    std::string online_badge() const;
    std::string offline_badge() const;
    std::string status_text() const;

  private:
    // A Tcl command that runs `fn` on the attached controller, guarded; nothing once either the
    // window object or the controller is gone.
    tk::Command app_command(std::function<void(MainCommands&)> fn);
    tk::Command& keep(tk::Command command);
    void build_header(const std::string& root);
    // Wraps the subtitle at the width of its column in the header.
    void wrap_subtitle();
    void build_toolbar(const std::string& root);
    void build_table(const std::string& root);
    void build_bottom(const std::string& root);
    std::string _toolbar_button(const std::string& parent, const std::string& text,
                                const std::string& icon, std::function<void(MainCommands&)> command,
                                const std::string& tooltip, std::pair<int, int> padx,
                                const std::string& key, const std::string& bootstyle);
    std::string status_button(const std::string& path, const std::string& text,
                              const std::string& icon, tk::Command& command,
                              const std::string& style);
    void set_if_changed(tk::Variable& var, const std::string& text);

    // What the table, the row buttons and the header texts show now, so that an unchanged
    // value costs no Tk call.
    struct ShownRow {
        std::vector<std::string> values;
        RowTag tag = RowTag::offline;
        std::uint64_t rendering = 0;  // the last rendering that held the row
    };
    std::map<std::string, ShownRow> shown_rows_;
    std::uint64_t rendering_ = 0;
    std::map<std::string, bool> action_enabled_;
    std::map<std::string, std::string> shown_texts_;

    // The frame's top-left corner on the screen.
    struct Placement {
        int x = 0;
        int y = 0;
    };
    Placement placement();
    // Maximised: Tk's "zoomed" state, or on X11 the window manager's maximised attribute.
    bool is_zoomed();

    // Says once per run, in a box over the window, that no system tray took the icon.
    void tell_tray_unavailable();

    // The row's cells as the table shows them: a text wider than its fixed column ends in "…".
    std::vector<std::string> shown_cells(const std::vector<std::string>& values);

    tk::Interp& tk_;
    std::string window_ = ".";
    std::weak_ptr<MainCommands> app_;
    ToolbarIconCache toolbar_icons_;
    std::unique_ptr<tk::Photo> header_icon_;
    std::unique_ptr<tk::Variable> total_badge_var_;
    std::unique_ptr<tk::Variable> online_badge_var_;
    std::unique_ptr<tk::Variable> offline_badge_var_;
    std::unique_ptr<tk::Variable> status_var_;
    std::string header_;
    int subtitle_wrap_ = 0;
    std::string toolbar_;
    std::string tree_;
    std::string bottom_;
    std::string status_bar_;
    std::string log_toggle_btn_;
    std::string log_frame_;
    std::string log_text_;
    // Owned by their widgets; kept here to read their state.
    std::shared_ptr<AutoHideScrollbar> table_scroll_y_;
    std::shared_ptr<AutoHideScrollbar> table_scroll_x_;
    std::map<std::string, std::string> action_buttons_;
    std::vector<std::string> action_keys_;
    // Per column, the width its texts may take (0: never shortened), and the cells' fitting.
    std::vector<int> column_text_widths_;
    std::unique_ptr<tk::TextFitter> cell_fitter_;
    // Where the window was when it was hidden, to show it there again.
    std::optional<Placement> hidden_at_;
    bool told_tray_unavailable_ = false;
    std::vector<std::unique_ptr<tk::Command>> commands_;
};

}  // namespace portolan
