// The modal port properties dialog: one device row's name, switch, address, password and TCP
// port, the user COM picked from the annotated COM chooser with the internal COM derived beside
// it, and the line settings. Apply judges the fields with the same checks the controller uses for
// imported rows and either closes with the row's new settings or shows the first error and stays
// open; Отмена, Escape and the window's close button close with no result.
//
// The dialog owns copies of everything it was given, so a refresh of the caller's COM inventory
// does not reach an open dialog. Its window keeps it alive; its Tcl commands, bindings and traces
// hold only weak references, so nothing calls into a dialog that has gone.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control/common/port_dialog_rules.h"
#include "core/values.h"
#include "ui/tk/interp.h"
#include "ui/tk/variable.h"
#include "ui/widgets/com_port_menu.h"

namespace portolan {

class PortDialog : public std::enable_shared_from_this<PortDialog> {
  public:
    // The tooltip text of each field, in this order.
    static const std::array<std::pair<const char*, const char*>, 12> FIELD_HELP;

    // Builds the dialog over `parent` (transient for it, not resizable, centred over it, holding
    // the input grab once it is viewable), loads `port` and returns at once; the caller waits for
    // path() to be destroyed and then reads result(). Errors while building reach the caller.
    static std::shared_ptr<PortDialog> open(tk::Interp& tk, const std::string& parent,
                                            const std::string& title, const PortSettings& port,
                                            PortDialogComState com);

    // Opens the dialog and runs the event loop (the parent's timers keep running) until it is
    // closed; the result, or none after a cancel or when the dialog went with its parent.
    static std::optional<PortSettings> ask(tk::Interp& tk, const std::string& parent,
                                           const std::string& title, const PortSettings& port,
                                           PortDialogComState com);

    ~PortDialog();
    PortDialog(const PortDialog&) = delete;
    PortDialog& operator=(const PortDialog&) = delete;

    const std::string& path() const noexcept { return top_; }
    const std::optional<PortSettings>& result() const noexcept { return result_; }
    const PortDialogComState& com() const noexcept { return com_; }
    tk::Variable& var(const std::string& key) const;
    ComPortMenu* user_com_menu() const noexcept { return user_com_menu_.get(); }
    const std::string& device_group_frame() const noexcept { return device_group_frame_; }
    const std::string& com_group_frame() const noexcept { return com_group_frame_; }
    const std::string& line_group_frame() const noexcept { return line_group_frame_; }
    const std::string& hint_group_frame() const noexcept { return hint_group_frame_; }
    // The caption of a field's row and the widgets that carry its tooltip.
    const std::string& caption(const std::string& key) const;
    const std::vector<std::string>& field_widgets(const std::string& key) const;
    const std::string& apply_button() const noexcept { return apply_button_; }
    const std::string& cancel_button() const noexcept { return cancel_button_; }

    // Judges the form: on success sets the result and destroys the window, else shows the error
    // over the dialog and leaves every field as typed.
    void apply();
    // No result; destroys the window.
    void cancel();

    std::vector<ComMenuOption> _build_user_com_options() const;
    void _load(const PortSettings& port);
    void _user_com_changed();
    void _recalculate_bridge_com();

    struct Private;
    PortDialog(Private, tk::Interp& tk, PortDialogComState com);

  private:
    void _build_ui(const std::string& title);
    void _entry(const std::string& parent, int row, const char* label, const char* key,
                const char* show = "");
    void _combo(const std::string& parent, int row, const char* label, const char* key,
                const std::vector<std::string>& values);
    void _readonly_value(const std::string& parent, int row, const char* label, const char* key);
    void _attach_help(const char* key, const std::vector<std::string>& widgets);
    std::string _caption(const std::string& parent, int row, const char* label, const char* key);
    // A command that calls `method` while the dialog exists; kept as long as the dialog.
    const tk::Command& _weak_command(void (PortDialog::*method)());

    tk::Interp& tk_;
    PortDialogComState com_;
    std::optional<PortSettings> result_;
    std::string top_;
    std::map<std::string, std::unique_ptr<tk::Variable>> vars_;
    bool loading_ = false;
    std::string device_group_frame_;
    std::string com_group_frame_;
    std::string line_group_frame_;
    std::string hint_group_frame_;
    std::string apply_button_;
    std::string cancel_button_;
    std::map<std::string, std::string> captions_;
    std::map<std::string, std::vector<std::string>> field_widgets_;
    std::deque<tk::Command> commands_;
    tk::Variable::TraceHandle user_com_trace_;
    // Declared last: it refers to the user_com variable and goes first.
    std::shared_ptr<ComPortMenu> user_com_menu_;
};

}  // namespace portolan
