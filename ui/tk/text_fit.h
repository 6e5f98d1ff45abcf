// Shortening a text to a width: what a field or a table cell too narrow for its text shows.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "ui/tk/fonts.h"
#include "ui/tk/interp.h"

namespace portolan::tk {

inline constexpr char ELLIPSIS[] = "…";

// `text` when it fits into `width` pixels in `font`; else its longest beginning (whole characters)
// that fits together with a closing "…", or "…" alone when not even one character does.
std::string fit_text(Interp& tk, const Obj& font, const std::string& text, int width);

// fit_text for the many cells of a table in one named font: measured with the font's name (so Tk
// resolves the face once), and the fits of recent texts remembered, so a text that repeats down a
// column or comes back with a refresh is not measured again. What it remembers is bounded, in
// entries and in bytes, whatever texts come in.
class TextFitter {
  public:
    TextFitter(Interp& tk, const NamedFont& font);

    // The same text as fit_text with the named font.
    std::string fit(const std::string& text, int width);

  private:
    struct Key {
        int width;
        std::string text;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    using Fits = std::unordered_map<Key, std::string, KeyHash>;

    void remember(Key key, std::string shown);

    Interp& tk_;
    Obj font_;
    // Two generations: when the newer one is full it becomes the older and the oldest fits are
    // forgotten; a fit found in the older one moves to the newer.
    Fits newer_;
    Fits older_;
    std::size_t newer_bytes_ = 0;
};

}  // namespace portolan::tk
