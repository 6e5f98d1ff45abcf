// The one reader of JSON texts that come from outside the program: config.json, a settings file,
// the clipboard, a device's answer.
//
// The reader itself keeps its own stack, but every later walk over a value (a copy, a comparison,
// writing it out, freeing it) recurses once per level, so a text of a few hundred kilobytes of
// `[` would overflow the stack long after it was read. parse_json_input refuses such a text while
// reading it: nothing nested deeper than JSON_INPUT_MAX_DEPTH and nothing longer than the
// caller's byte limit ever becomes a value. Any value it returns may be copied freely.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/values.h"

namespace portolan {

// Every document of ours is a few levels deep; this leaves room for hand edits and devices.
inline constexpr int JSON_INPUT_MAX_DEPTH = 64;

// The JSON value of `text`. Throws the JSON reader's parse error when the text is not JSON, is
// nested deeper than JSON_INPUT_MAX_DEPTH, is longer than `max_bytes`, holds a number beyond any
// range or begins with a byte-order mark (a caller that allows one skips it first); its message
// says which.
Json parse_json_input(std::string_view text, std::size_t max_bytes);

}  // namespace portolan
