// The value rules: how Portolan reads a value that came from JSON, a file, the clipboard or a
// device. Every part of the program judges outside values through these functions; never
// re-derive them elsewhere.
//
//   truth(v)          false only for null, false, numeric zero, "", [] and {}; the text "false",
//                     the text "0" and a text of blanks are true.
//   text_form(v)      a text is itself; true -> "True", false -> "False", null -> "None";
//                     integers in decimal; floats in shortest round-trip form that always shows a
//                     "." or an exponent (4001.0, 0.5, 1e+16, 1e-05); lists and objects as
//                     compact JSON.
//   integer_value(v)  integers as they are; bool 1/0; floats cut toward zero (not finite: none);
//                     texts trimmed of Unicode white space, then an optional sign and decimal
//                     digits with single underscores between digits ("4_002", "+007"); anything
//                     else (null, lists, objects, "4002.0", "0x10", "") gives none. Values outside
//                     the signed 64-bit range give none.
//   strip(s)          removes Unicode white space at both ends (the set of Python's str.strip()).
//   upper(s)/lower(s) Unicode case mapping of UTF-8 text.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace portolan {

using Json = nlohmann::ordered_json;

bool truth(const Json& value);
std::string text_form(const Json& value);
std::optional<std::int64_t> integer_value(const Json& value);
std::optional<std::int64_t> integer_from_text(std::string_view text);

// The float of a value, as the display rules convert times: numbers as they are, bools 1/0, texts
// trimmed and read as a decimal float ("1.5", "1e3", "inf"); none for anything else.
std::optional<double> float_value(const Json& value);

// Shortest round-trip text of a float in the form described above.
std::string float_text(double value);

bool is_unicode_space(char32_t c);
std::string strip(std::string_view text);
std::string upper(std::string_view text);
std::string lower(std::string_view text);

// Truth-then-text: the text form of a value whose truth is true, else `fallback`.
// ("a false value counts as empty text" in many rules is text_or(value, "")).
std::string text_or(const Json& value, std::string_view fallback);

}  // namespace portolan
