// Reading the clipboard with a bound: another program may hold megabytes there, and a reader that
// looks at it every few hundred milliseconds must not copy them each time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "ui/tk/interp.h"

namespace portolan::tk {

// The clipboard's text as seen from the window `path`, or none when it is empty, holds no text or
// holds more than `max_bytes` (the transfer is abandoned after the first `max_bytes` + 1).
std::optional<std::string> clipboard_text(Interp& tk, const std::string& path,
                                          std::size_t max_bytes);

}  // namespace portolan::tk
