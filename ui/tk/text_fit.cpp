#include "ui/tk/text_fit.h"

#include <functional>
#include <utility>
#include <vector>

#include "core/utf8.h"

namespace portolan::tk {

namespace {

// A generation of remembered fits holds at most this many, and this many bytes of texts.
constexpr std::size_t kFitsPerGeneration = 4096;
constexpr std::size_t kBytesPerGeneration = 512 * 1024;
// A longer text is measured every time: no cell shows that much, so it comes from outside.
constexpr std::size_t kLongestRemembered = 1024;

template <class Measure>
std::string fit_with(Measure&& measure, const std::string& text, int width) {
    if (measure(text) <= width) {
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
        if (measure(text.substr(0, ends[mid - 1]) + ELLIPSIS) <= width) {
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

}  // namespace

std::string fit_text(Interp& tk, const Obj& font, const std::string& text, int width) {
    return fit_with(
        [&](const std::string& part) {
            return tk.call_int({"font", "measure", font, part});
        },
        text, width);
}

std::size_t TextFitter::KeyHash::operator()(const Key& key) const noexcept {
    return std::hash<std::string>()(key.text) ^ (static_cast<std::size_t>(key.width) << 1);
}

TextFitter::TextFitter(Interp& tk, const NamedFont& font) : tk_(tk), font_(use_font(tk, font)) {}

std::string TextFitter::fit(const std::string& text, int width) {
    if (text.size() > kLongestRemembered) {
        return fit_text(tk_, font_, text, width);
    }
    Key key{width, text};
    if (const auto found = newer_.find(key); found != newer_.end()) {
        return found->second;
    }
    if (auto found = older_.find(key); found != older_.end()) {
        std::string shown = std::move(found->second);
        older_.erase(found);
        remember(std::move(key), shown);
        return shown;
    }
    std::string shown = fit_text(tk_, font_, text, width);
    remember(std::move(key), shown);
    return shown;
}

void TextFitter::remember(Key key, std::string shown) {
    const std::size_t bytes = key.text.size() + shown.size();
    if (newer_.size() >= kFitsPerGeneration || newer_bytes_ + bytes > kBytesPerGeneration) {
        older_ = std::move(newer_);
        newer_.clear();
        newer_bytes_ = 0;
    }
    newer_bytes_ += bytes;
    newer_.emplace(std::move(key), std::move(shown));
}

}  // namespace portolan::tk
