#include "ui/widgets/com_label_fit.h"

#include "ui/tk/text_fit.h"

namespace portolan {

namespace {

constexpr char kDescriptionStart[] = " - ";
constexpr int kJoinTries = 3;

int measure(tk::Interp& tk, const tk::Obj& font, const std::string& text) {
    return tk.call_int({"font", "measure", font, text});
}

// `head` + `middle` cut to the room left beside `head` and `tail` + `tail`, or "" when not even
// "…" of the middle fits. A joined text may measure a pixel or so more than its parts did apart
// (kerning across the joins), so the room shrinks by what the whole was too wide, a few times at
// most.
std::string fit_middle(tk::Interp& tk, const tk::Obj& font, const std::string& head,
                       const std::string& middle, const std::string& tail, int width) {
    const int ellipsis = measure(tk, font, tk::ELLIPSIS);
    int room = width - measure(tk, font, head) - measure(tk, font, tail);
    for (int attempt = 0; attempt < kJoinTries && room >= ellipsis; ++attempt) {
        const std::string whole = head + tk::fit_text(tk, font, middle, room) + tail;
        const int over = measure(tk, font, whole) - width;
        if (over <= 0) {
            return whole;
        }
        room -= over;
    }
    return std::string();
}

}  // namespace

std::string fit_com_label(tk::Interp& tk, const tk::Obj& font, const ComMenuOption& option,
                          int width) {
    const std::string label = option.label && !option.label->empty() ? *option.label : option.value;
    if (measure(tk, font, label) <= width) {
        return label;
    }
    const std::string note = option.note.empty() ? std::string() : " (" + option.note + ")";
    if (option.note.empty() || !label.starts_with(option.value) || !label.ends_with(note) ||
        label.size() < option.value.size() + note.size()) {
        return tk::fit_text(tk, font, label, width);
    }
    const std::string between =
        label.substr(option.value.size(), label.size() - option.value.size() - note.size());
    std::string head = option.value;
    if (between.starts_with(kDescriptionStart)) {
        const std::string description = between.substr(std::string(kDescriptionStart).size());
        head += kDescriptionStart;
        if (std::string cut = fit_middle(tk, font, head, description, note, width); !cut.empty()) {
            return cut;
        }
        head += tk::ELLIPSIS;
    } else if (!between.empty()) {
        return tk::fit_text(tk, font, label, width);
    }
    // Not even "…" of the description leaves room for the whole note: the note is cut, its
    // beginning ("используется", "внешняя сторона свободной пары") kept.
    if (std::string cut = fit_middle(tk, font, head + " (", option.note, ")", width);
        !cut.empty() && cut != head + " (" + tk::ELLIPSIS + ")") {
        return cut;
    }
    return tk::fit_text(tk, font, label, width);
}

}  // namespace portolan
