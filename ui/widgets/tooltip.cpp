#include "ui/widgets/tooltip.h"

#include <algorithm>

#include "ui/tk/lifetime.h"
#include "ui/tk/theme.h"

namespace portolan {

namespace {

// The tip's corner from the widget's left edge and from its bottom edge.
constexpr int TIP_OFFSET_X = 16;
constexpr int TIP_OFFSET_Y = 8;

}  // namespace

ToolTip::ToolTip(tk::Interp& tk, std::string widget, std::string text, int delay_ms)
    : tk_(tk), widget_(std::move(widget)), text_(std::move(text)), delay_ms_(delay_ms) {}

std::weak_ptr<ToolTip> ToolTip::attach(tk::Interp& tk, const std::string& widget, std::string text,
                                       int delay_ms) {
    auto tip = std::make_shared<ToolTip>(tk, widget, std::move(text), delay_ms);
    tk::tie_to_window(tk, widget, tip);
    tip->on_enter_ = tk::weak_command(tk, tip, &ToolTip::_schedule);
    tip->on_leave_ = tk::weak_command(tk, tip, &ToolTip::_hide);
    tk.bind(widget, "<Enter>", tip->on_enter_);
    tk.bind(widget, "<Leave>", tip->on_leave_);
    tk.bind(widget, "<ButtonPress>", tip->on_leave_);
    return tip;
}

ToolTip::~ToolTip() {
    tk_.after_cancel(after_id_);
}

void ToolTip::_schedule() {
    _cancel();
    after_id_ = tk::weak_after(tk_, delay_ms_, shared_from_this(), &ToolTip::_show);
}

void ToolTip::_cancel() {
    if (after_id_ != 0) {
        tk_.after_cancel(after_id_);
        after_id_ = 0;
    }
}

void ToolTip::_show() {
    if (!tip_.empty() || text_.empty()) {
        return;
    }
    int left = 0;
    int top = 0;
    int bottom = 0;
    try {
        left = tk_.call_int({"winfo", "rootx", widget_});
        top = tk_.call_int({"winfo", "rooty", widget_});
        bottom = top + tk_.call_int({"winfo", "height", widget_});
    } catch (const tk::TclError&) {
        return;  // the widget is gone
    }
    tip_ = tk_.new_path(widget_, "tooltip");
    tk_.call({"toplevel", tip_});
    tk_.call({"wm", "overrideredirect", tip_, 1});
    const std::string label = tip_ + ".label";
    tk_.call({"ttk::label", label, "-text", text_, "-justify", "left", "-style",
              tk::style_name("dark inverse", "TLabel"), "-padding", tk::Obj::list({9, 6}),
              "-wraplength", 360});
    tk_.call({"pack", label});
    // Placed before it is first shown (Tk maps it when idle), once its size is known: a widget
    // near the screen's right or bottom edge ("Импорт" in the status bar) would have the tip
    // cut off there.
    const int width = tk_.call_int({"winfo", "reqwidth", label});
    const int height = tk_.call_int({"winfo", "reqheight", label});
    const int screen_width = tk_.call_int({"winfo", "screenwidth", tip_});
    const int screen_height = tk_.call_int({"winfo", "screenheight", tip_});
    int x = left + TIP_OFFSET_X;
    if (x + width > screen_width) {
        x = std::max(0, screen_width - width);
    }
    int y = bottom + TIP_OFFSET_Y;
    if (y + height > screen_height) {
        // Above the widget, not over it: a tip under the pointer would take it off the widget.
        y = std::max(0, top - TIP_OFFSET_Y - height);
    }
    tk_.call({"wm", "geometry", tip_, "+" + std::to_string(x) + "+" + std::to_string(y)});
}

void ToolTip::_hide() {
    _cancel();
    if (!tip_.empty()) {
        try {
            tk_.call({"destroy", tip_});
        } catch (const tk::TclError&) {
        }
    }
    tip_.clear();
}

}  // namespace portolan
