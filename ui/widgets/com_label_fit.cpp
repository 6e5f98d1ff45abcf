#include "ui/widgets/com_label_fit.h"

#include "ui/tk/text_fit.h"

namespace portolan {

namespace {

constexpr char kDescriptionStart[] = " - ";
constexpr char kNoteStart[] = " (";
constexpr char kNoteEnd[] = ")";
constexpr int kJoinTries = 3;

int measure(tk::Interp& tk, const tk::Obj& font, const std::string& text) {
    return tk.call_int({"font", "measure", font, text});
}

// `head` + `middle` cut to the room left beside `head` and `tail` + `tail`, or "" when not even
// one character of the middle fits: a lone "…" tells the user nothing and takes room that another
// part can use. A joined text may measure a pixel or so more than its parts did apart (kerning
// across the joins), so the room shrinks by what the whole was too wide, a few times at most.
std::string fit_middle(tk::Interp& tk, const tk::Obj& font, const std::string& head,
                       const std::string& middle, const std::string& tail, int width) {
    int room = width - measure(tk, font, head) - measure(tk, font, tail);
    for (int attempt = 0; attempt < kJoinTries; ++attempt) {
        const std::string cut = tk::fit_text(tk, font, middle, room);
        if (cut == tk::ELLIPSIS) {
            return std::string();
        }
        const std::string whole = head + cut + tail;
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
    const std::string& name = option.value;
    if (name.empty() || !label.starts_with(name)) {
        return tk::fit_text(tk, font, label, width);
    }
    std::string description = label.substr(name.size());
    std::string note;
    if (const std::string whole = kNoteStart + option.note + kNoteEnd;
        !option.note.empty() && description.ends_with(whole)) {
        note = whole;
        description.resize(description.size() - whole.size());
    }
    std::string head = name;
    if (description.starts_with(kDescriptionStart)) {
        head += kDescriptionStart;
        description.erase(0, std::string(kDescriptionStart).size());
    }
    if (!description.empty()) {
        if (std::string cut = fit_middle(tk, font, head, description, note, width); !cut.empty()) {
            return cut;
        }
    }
    if (note.empty()) {
        return name;
    }
    // Without a mark where the description was: " - …" would take the room of three or four
    // characters of the note, which say more.
    if (std::string bare = name + note; measure(tk, font, bare) <= width) {
        return bare;
    }
    if (std::string cut = fit_middle(tk, font, name + kNoteStart, option.note, kNoteEnd, width);
        !cut.empty()) {
        return cut;
    }
    return name;
}

}  // namespace portolan
