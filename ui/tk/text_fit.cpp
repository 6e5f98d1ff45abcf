#include "ui/tk/text_fit.h"

#include <vector>

#include "core/utf8.h"

namespace portolan::tk {

namespace {

int measure(Interp& tk, const Obj& font, const std::string& text) {
    return tk.call_int({"font", "measure", font, text});
}

}  // namespace

std::string fit_text(Interp& tk, const Obj& font, const std::string& text, int width) {
    if (measure(tk, font, text) <= width) {
        return text;
    }
    // Ends of the whole characters, so a cut never splits one.
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < text.size();) {
        i += utf8::next_code_point(text, i).second;
        ends.push_back(i);
    }
    // The longest beginning that fits, found by halving: widths grow with the length.
    std::size_t low = 0;
    std::size_t high = ends.size();
    while (low < high) {
        const std::size_t mid = (low + high + 1) / 2;
        if (measure(tk, font, text.substr(0, ends[mid - 1]) + ELLIPSIS) <= width) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    std::string kept = low == 0 ? std::string() : text.substr(0, ends[low - 1]);
    while (!kept.empty() && kept.back() == ' ') {
        kept.pop_back();
    }
    return kept + ELLIPSIS;
}

}  // namespace portolan::tk
