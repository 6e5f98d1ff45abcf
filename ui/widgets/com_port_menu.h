// The COM chooser: a read-only field with a drop button that offers the machine's COM ports with
// their annotations in a popup menu (entries that may not be chosen are greyed), plus a last entry
// for typing any COM name. The chosen name goes into a text variable shared with the owner; the
// field shows the matching entry's label or marks a manual entry. The chooser does not judge
// whether a port may be used: the owner validates the choice. The field keeps its width: a label
// longer than the field is shown shortened with "…"; the menu shortens its entries at a width
// well inside the screen, cutting an entry's description before its name and note, and a menu
// taller than the screen is laid out in columns with its entries shortened further, so that every
// entry can be reached. The chooser's frame owns the object: it lives until the frame is destroyed
// (directly or with its parent).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/common/com_menu_option.h"
#include "ui/tk/interp.h"
#include "ui/tk/variable.h"

namespace portolan {

class ComPortMenu : public std::enable_shared_from_this<ComPortMenu> {
  public:
    static constexpr int DEFAULT_WIDTH = 54;

    // Builds the chooser as a new child frame of `parent`; the caller places path() and keeps a
    // weak_ptr (or a shared_ptr while it uses the chooser). `variable` must outlive the chooser's
    // frame; the chooser stops following it when the frame is destroyed.
    static std::shared_ptr<ComPortMenu> create(tk::Interp& tk, const std::string& parent,
                                               tk::Variable& variable, int width = DEFAULT_WIDTH);
    ComPortMenu(tk::Interp& tk, tk::Variable& variable, std::string frame);
    ComPortMenu(const ComPortMenu&) = delete;
    ComPortMenu& operator=(const ComPortMenu&) = delete;

    const std::string& path() const noexcept { return frame_; }
    const std::string& display_entry() const noexcept { return display_entry_; }
    const std::string& drop_button() const noexcept { return drop_button_; }
    const std::string& menu() const noexcept { return menu_; }
    tk::Variable& variable() const noexcept { return variable_; }
    // The label of the chosen entry, and what the field shows of it.
    tk::Variable& display_var() noexcept { return display_var_; }
    tk::Variable& shown_var() noexcept { return shown_var_; }
    const std::vector<ComMenuOption>& options() const noexcept { return options_; }

    // Replaces the whole menu with `options`, the separator and the manual entry, then updates the
    // display.
    void set_options(std::vector<ComMenuOption> options);

    // Left click on the display entry: opens the menu and stops the click ("break").
    std::string _post_menu_event();
    // Opens the menu with its top-left corner at the chooser's bottom-left corner.
    void _post_menu();
    // Asks for a COM name by hand and writes it in canonical form, or warns.
    void _manual_input();
    // Shows the label of the entry matching the variable, or the name as a manual entry.
    void _sync_display();
    // Fits the label into the field's current width.
    void _fit_shown();

  private:
    tk::Interp& tk_;
    tk::Variable& variable_;
    tk::Variable display_var_;
    tk::Variable shown_var_;
    int width_chars_ = DEFAULT_WIDTH;
    std::vector<ComMenuOption> options_;
    std::string frame_;
    std::string display_entry_;
    std::string drop_button_;
    std::string menu_;
    tk::Command post_cmd_;
    tk::Command click_cmd_;
    tk::Command manual_cmd_;
    tk::Command fit_cmd_;
    std::vector<tk::Command> entry_cmds_;
    tk::Variable::TraceHandle trace_;
    tk::Variable::TraceHandle display_trace_;
};

}  // namespace portolan
