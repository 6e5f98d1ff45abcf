// What the main window's widgets call on its controller: the toolbar's, the keys' and the status
// bar's commands and the selection change. This is the controller's whole face towards the
// window; everything else of the controller runs from its timers and its queue.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace portolan {

class MainCommands {
  public:
    virtual ~MainCommands() = default;

    virtual void add_port() = 0;
    virtual void edit_selected_port() = 0;
    virtual void delete_selected_port() = 0;
    virtual void copy_selected_port() = 0;
    virtual void paste_copied_port() = 0;
    virtual void create_pair_for_selected() = 0;
    virtual void start_selected_ports() = 0;
    virtual void stop_selected_ports() = 0;
    virtual void check_selected_ports() = 0;
    // A path of none asks the user for one; false when nothing was written or read.
    virtual bool export_settings(std::optional<std::string> path = std::nullopt) = 0;
    virtual bool import_settings(std::optional<std::string> path = std::nullopt) = 0;
    virtual void toggle_log_panel() = 0;
    virtual void show_about() = 0;
    // The selection changed: the row buttons follow it.
    virtual void _update_action_buttons() = 0;
    // The window gained the focus: the clipboard may hold something new.
    virtual void clipboard_may_have_changed() = 0;

    // Runs `fn`; a failure is logged as one line and swallowed. Every widget command goes
    // through it, so no failure reaches the toolkit.
    virtual void run_guarded(const std::function<void()>& fn) noexcept = 0;
};

}  // namespace portolan
