// Text helpers of the device web client: how device bytes become text, how device text may
// appear in an error line, and the form encoding of request bodies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/values.h"

namespace portolan {

// UTF-8 decoding where every invalid sequence becomes U+FFFD (one per maximal invalid subpart).
std::string decode_utf8_replace(std::string_view bytes);

// ISO-8859-1 bytes as UTF-8 text (every byte is the character with the same code).
std::string latin1_to_utf8(std::string_view bytes);

// At most this many characters of device text go into one error line.
inline constexpr std::size_t DEVICE_TEXT_LIMIT = 300;

// Device text made safe for a log line or the Status column: line breaks and other control
// characters become blanks, and only the first DEVICE_TEXT_LIMIT characters are kept ("..."
// marks a cut). The input is UTF-8 text.
std::string device_text_excerpt(std::string_view text);

// Form encoding of one name or value: UTF-8 bytes; A-Z a-z 0-9 - . _ ~ unchanged, a blank as
// "+", every other byte as "%XX" with uppercase hexadecimal digits.
std::string form_encode(std::string_view text);

// The text rule of device documents: a value that is not true by the truth rule gives "", a
// text is taken unchanged, any other value in its JSON form (json_one_line: true, 4001, 1.5,
// [1, 2]).
std::string device_value_text(const Json& value);

// A device's answer body is cut at a megabyte when read; its text with every invalid byte
// replaced stays below this.
inline constexpr std::size_t DEVICE_JSON_MAX_BYTES = 4 * 1024 * 1024;

// The JSON document of a device answer's body (bytes as received; invalid UTF-8 becomes U+FFFD).
// A body that is not JSON, or is refused by parse_json_input (too deep, too long), throws the JSON
// reader's parse error: later walks over the value (copies, the wait's report) recurse per level.
// The reader's message echoes the token it stopped at, so it is cut like other device text.
Json parse_device_json(std::string_view body);

// A JSON value on one line with ", " between members and ": " after names, texts quoted,
// non-ASCII characters unescaped (the form the wait's time-out message shows).
std::string json_one_line(const Json& value);

}  // namespace portolan
