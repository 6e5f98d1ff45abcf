// A delayed hover help window for one widget. It opens when the pointer has rested on the widget
// for the delay, closes when the pointer leaves or a mouse button is pressed, and lives exactly as
// long as the widget: the widget's bindings are what refer to it, nothing else holds it.
#pragma once

#include <memory>
#include <string>

#include "ui/tk/interp.h"

namespace portolan {

class ToolTip : public std::enable_shared_from_this<ToolTip> {
  public:
    static constexpr int DEFAULT_DELAY_MS = 650;

    // Adds the "<Enter>", "<Leave>" and "<ButtonPress>" bindings (beside the widget's own) and ties
    // the tooltip's life to the widget. Creates no window and starts no timer. The weak handle is
    // only for looking; creators need not keep it.
    static std::weak_ptr<ToolTip> attach(tk::Interp& tk, const std::string& widget,
                                         std::string text, int delay_ms = DEFAULT_DELAY_MS);
    ~ToolTip();

    const std::string& widget() const noexcept { return widget_; }
    const std::string& text() const noexcept { return text_; }
    int delay_ms() const noexcept { return delay_ms_; }
    // The show timer's id (0 = none); kept after the timer fired until the next cancel.
    tk::TimerId after_id() const noexcept { return after_id_; }
    // The tip window's path while it is shown, else empty.
    const std::string& tip() const noexcept { return tip_; }

    void _schedule();
    void _cancel();
    void _show();
    void _hide();

    ToolTip(tk::Interp& tk, std::string widget, std::string text, int delay_ms);

  private:
    tk::Interp& tk_;
    std::string widget_;
    std::string text_;
    int delay_ms_;
    tk::TimerId after_id_ = 0;
    std::string tip_;
    tk::Command on_enter_;
    tk::Command on_leave_;
};

}  // namespace portolan
