// A themed scrollbar that takes layout space only while the content it controls overflows. The
// scrolled view reports its position to set_command(); when all of the content is visible the
// scrollbar leaves its layout manager, and it comes back when the content overflows again. The
// scrollbar widget owns the object: it lives until the widget is destroyed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/tk/interp.h"

namespace portolan {

class AutoHideScrollbar : public std::enable_shared_from_this<AutoHideScrollbar> {
  public:
    // Creates a ttk::scrollbar as a new child of `master` with `options` passed through unchanged
    // (-orient, -command, -style, ...).
    static std::shared_ptr<AutoHideScrollbar> create(tk::Interp& tk, const std::string& master,
                                                     std::vector<tk::Obj> options = {});
    AutoHideScrollbar(tk::Interp& tk, std::string path);
    AutoHideScrollbar(const AutoHideScrollbar&) = delete;
    AutoHideScrollbar& operator=(const AutoHideScrollbar&) = delete;

    const std::string& path() const noexcept { return path_; }
    // The command to give the scrolled view as its -xscrollcommand or -yscrollcommand.
    const std::string& set_command() const noexcept { return set_cmd_.name(); }

    // Place the scrollbar and remember the manager; it becomes visible.
    std::string grid(std::vector<tk::Obj> options = {});
    std::string pack(std::vector<tk::Obj> options = {});
    std::string place(std::vector<tk::Obj> options = {});

    // The view's position report: hides or shows as the content fits or not, then forwards first
    // and last to the scrollbar unchanged.
    void set(const std::vector<std::string>& args);
    void set(const std::string& first, const std::string& last) { set({first, last}); }

    bool is_visible() const noexcept { return _is_visible; }

  private:
    std::string manage(const char* manager, std::vector<tk::Obj> options);

    tk::Interp& tk_;
    std::string path_;
    std::string _layout_manager;
    bool _is_visible = true;
    tk::Command set_cmd_;
};

}  // namespace portolan
