// Shortening a text to a width: what a field or a table cell too narrow for its text shows.
#pragma once

#include <string>

#include "ui/tk/interp.h"

namespace portolan::tk {

inline constexpr char ELLIPSIS[] = "…";

// `text` when it fits into `width` pixels in `font`; else its longest beginning (whole characters)
// that fits together with a closing "…", or "…" alone when not even one character does.
std::string fit_text(Interp& tk, const Obj& font, const std::string& text, int width);

}  // namespace portolan::tk
