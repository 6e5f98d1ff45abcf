// The single-port window: a thin Tk view of the single-port controller
// (control/single/single_port_app.h) and the function that opens it with the program's services.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control/single/single_port_app.h"
#include "ui/tk/interp.h"
#include "ui/tk/toplevel.h"
#include "ui/tk/variable.h"

namespace portolan {

class SinglePortWindow final : public tk::Toplevel<single::SinglePortView> {
  public:
    // What the window's buttons call.
    struct Actions {
        std::function<void()> toggle_advanced, refresh_ports, find_setupc, create_pair,
            start_bridge, stop_bridge, test_wt32;
    };

    // The window is `path`: "." (the application's main window) or a new top-level window.
    SinglePortWindow(tk::Interp& tk, std::string path, Actions actions);
    ~SinglePortWindow() override;

    void build_ui() override;
    void set_field(const std::string& key, const std::string& text) override;
    void set_flag(const std::string& key, bool value) override;
    std::string get_text(const std::string& key) override;
    bool get_flag(const std::string& key) override;
    void set_com_choices(const std::vector<std::string>& ports) override;
    void show_advanced(bool visible) override;
    void set_buttons(bool running) override;
    void set_status_text(const std::string& text) override;
    void log_panel_append(const std::string& text) override;
    void show_warning(const std::string& title, const std::string& text) override;
    void show_error(const std::string& title, const std::string& text) override;
    CloseChoice ask_close_action() override;
    std::unique_ptr<single::TrayHandle> make_tray(const std::string& tooltip,
                                                  std::function<void()> restore_cb,
                                                  std::function<void()> exit_cb) override;

    // Widget paths, for tests and screenshots.
    const std::string& path() const noexcept { return path_; }
    std::string widget(const std::string& name) const;
    tk::Variable& var(const std::string& key) const;
    std::string status_text() const;
    // Where the tray icon's picture comes from (the application icon by default).
    std::string tray_icon_path;

  private:
    std::string child(const std::string& name) const;
    const std::string& command(std::function<void()> fn);
    void field(const std::string& parent, int row, const char* label, const char* key,
               const char* show = "");
    std::string combo(const std::string& parent, int row, const char* label, const char* key,
                      const std::vector<std::string>& values);

    void hint(const std::string& path, const char* text);

    tk::Interp& tk_;
    std::string path_;
    int advanced_growth_ = 0;
    Actions actions_;
    std::map<std::string, std::unique_ptr<tk::Variable>> vars_;
    std::unique_ptr<tk::Variable> status_var_;
    std::vector<tk::Command> commands_;
};

// Opens the single-port window in `path` on the given services (view and scheduler are filled
// in here) and returns its controller; the caller then runs the event loop.
std::shared_ptr<single::App> open_single_port_window(
    tk::Interp& tk, single::Services services, const std::string& path = ".",
    std::shared_ptr<SinglePortWindow>* window_out = nullptr);

}  // namespace portolan
