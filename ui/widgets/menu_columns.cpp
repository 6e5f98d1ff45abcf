#include "ui/widgets/menu_columns.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace portolan {

namespace {

// Each try either adds a column or narrows the texts by what the last one was too wide; a few are
// enough for any menu a screen can show.
constexpr int kLayoutTries = 12;

// The menu's requested size, with its layout brought up to date first: asking for an entry's
// position makes Tk compute the menu's geometry at once instead of when it is next idle.
std::pair<int, int> requested_size(tk::Interp& tk, const std::string& menu) {
    tk.call({menu, "yposition", 0});
    return {tk.call_int({"winfo", "reqwidth", menu}), tk.call_int({"winfo", "reqheight", menu})};
}

bool is_separator(tk::Interp& tk, const std::string& menu, int index) {
    return tk.call({menu, "type", index}) == "separator";
}

// Starts a new column every `per_column` entries, each break moved up past a separator and the
// entry it sets apart.
void break_columns(tk::Interp& tk, const std::string& menu, int count, int per_column) {
    std::vector<bool> breaks(static_cast<std::size_t>(count), false);
    int previous = 0;
    for (int at = per_column; at < count; at += per_column) {
        int start = at;
        while (start > previous + 1 &&
               (is_separator(tk, menu, start) || is_separator(tk, menu, start - 1))) {
            --start;
        }
        breaks[static_cast<std::size_t>(start)] = true;
        previous = start;
    }
    for (int i = 0; i < count; ++i) {
        if (!is_separator(tk, menu, i)) {  // a separator takes no break
            tk.call({menu, "entryconfigure", i, "-columnbreak",
                     breaks[static_cast<std::size_t>(i)] ? 1 : 0});
        }
    }
}

}  // namespace

void fit_menu_on_screen(tk::Interp& tk, const std::string& menu, std::size_t cut_count,
                        const MenuTextFit& fit) {
    const std::string end = tk.call({menu, "index", "end"});
    if (end == "none") {
        return;
    }
    const int count = std::stoi(end) + 1;
    const int screen_width = tk.call_int({"winfo", "screenwidth", menu});
    const int screen_height = tk.call_int({"winfo", "screenheight", menu});
    auto [width, height] = requested_size(tk, menu);
    if ((width <= screen_width && height <= screen_height) || count < 2) {
        return;
    }
    const tk::Obj font = tk.call_obj({menu, "cget", "-font"});
    // What a column takes beside its widest text (the indicator's space, padding, the borders):
    // the one column there is now, less its widest text.
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        if (!is_separator(tk, menu, i)) {
            widest = std::max(widest, tk.call_int({"font", "measure", font,
                                                   tk.call({menu, "entrycget", i, "-label"})}));
        }
    }
    const int column_extra = width - widest;
    // As many columns as rows of the first entry's height (a command entry) need between the
    // borders, more when the breaks, kept off the separators, make a column too long.
    const int top = tk.call_int({menu, "yposition", 0});
    const int row = std::max(1, tk.call_int({menu, "yposition", 1}) - top);
    const int rows = std::max(1, (screen_height - 2 * top) / row);
    int columns = (count + rows - 1) / rows;
    int text_width = screen_width / columns - column_extra;
    for (int attempt = 0; attempt < kLayoutTries; ++attempt) {
        break_columns(tk, menu, count, (count + columns - 1) / columns);
        for (std::size_t i = 0; i < cut_count && static_cast<int>(i) < count; ++i) {
            tk.call({menu, "entryconfigure", static_cast<int>(i), "-label", fit(i, text_width)});
        }
        std::tie(width, height) = requested_size(tk, menu);
        if (height > screen_height && columns < count) {
            ++columns;
            text_width = screen_width / columns - column_extra;
        } else if (width > screen_width) {
            text_width -= (width - screen_width + columns - 1) / columns;
        } else {
            return;
        }
    }
}

}  // namespace portolan
