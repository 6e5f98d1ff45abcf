/*
 * Keeps a scrollbar in its layout only while the view it serves overflows. create() builds the Tk
 * widget and a command that leads to set(); grid(), pack() and place() go through manage(), which
 * records the manager set() later uses to take the bar out and put it back. Layout calls are made
 * only when the visible state flips, while the position is forwarded on every report.
 */
#include "ui/widgets/auto_hide_scrollbar.h"

#include <optional>

#include "core/values.h"
#include "ui/tk/lifetime.h"

namespace portolan {

namespace {

std::optional<double> number(const std::vector<std::string>& args, std::size_t i) {
    if (i >= args.size()) {
        return std::nullopt;
    }
    return float_value(Json(args[i]));
}

}  // namespace

AutoHideScrollbar::AutoHideScrollbar(tk::Interp& tk, std::string path)
    : tk_(tk), path_(std::move(path)) {}

std::shared_ptr<AutoHideScrollbar> AutoHideScrollbar::create(tk::Interp& tk,
                                                             const std::string& master,
                                                             std::vector<tk::Obj> options) {
    auto bar = std::make_shared<AutoHideScrollbar>(tk, tk.new_path(master, "scrollbar"));
    options.insert(options.begin(), {tk::Obj("ttk::scrollbar"), tk::Obj(bar->path_)});
    tk.invoke(options);
    tk::tie_to_window(tk, bar->path_, bar);
    bar->set_cmd_ = tk::weak_command(
        tk, bar, [](AutoHideScrollbar& self, const tk::Args& args) { self.set(args); });
    return bar;
}

std::string AutoHideScrollbar::manage(const char* manager, std::vector<tk::Obj> options) {
    _layout_manager = manager;
    _is_visible = true;
    options.insert(options.begin(), {tk::Obj(manager), tk::Obj(path_)});
    return tk_.invoke(options).str();
}

std::string AutoHideScrollbar::grid(std::vector<tk::Obj> options) {
    return manage("grid", std::move(options));
}

std::string AutoHideScrollbar::pack(std::vector<tk::Obj> options) {
    return manage("pack", std::move(options));
}

std::string AutoHideScrollbar::place(std::vector<tk::Obj> options) {
    return manage("place", std::move(options));
}

void AutoHideScrollbar::set(const std::vector<std::string>& args) {
    bool fits = false;
    // Both ends must be in view: 0.0 and 1.0 fit, 0.0 and 0.7 do not. A missing fraction counts as
    // overflow, so the bar shows.
    if (auto first = number(args, 0); first && *first <= 0.0) {
        auto last = number(args, 1);
        fits = last && *last >= 1.0;
    }
    // Until a manager is recorded its name is empty, so only the flag changes here.
    if (fits && _is_visible) {
        if (_layout_manager == "grid") {
            // Unlike "grid forget", "grid remove" remembers the cell and options, so the bare
            // "grid" call below restores them.
            tk_.call({"grid", "remove", path_});
        } else if (_layout_manager == "pack") {
            tk_.call({"pack", "forget", path_});
        } else if (_layout_manager == "place") {
            tk_.call({"place", "forget", path_});
        }
        _is_visible = false;
    } else if (!fits && !_is_visible) {
        if (_layout_manager == "grid" || _layout_manager == "pack") {
            tk_.call({_layout_manager, path_});
        } else if (_layout_manager == "place") {
            // "place" with no options would only query; this is its default placement.
            tk_.call({"place", path_, "-x", 0, "-y", 0});
        }
        _is_visible = true;
    }
    // The original strings go on even while the bar is hidden, so its slider is already right when
    // it returns.
    std::vector<tk::Obj> words{tk::Obj(path_), tk::Obj("set")};
    for (const std::string& arg : args) {
        words.emplace_back(arg);
    }
    tk_.invoke(words);
}

}  // namespace portolan
