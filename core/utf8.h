// UTF-8 decoding and encoding of single code points: the one place that knows the byte form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace portolan::utf8 {

// Marks an invalid sequence in next_code_point's result.
inline constexpr char32_t INVALID = 0xFFFFFFFF;

// Decodes the well-formed sequence at s[i] (no overlong forms, no surrogates, at most U+10FFFF).
// On an invalid sequence gives INVALID and the length of its maximal subpart (at least 1), so a
// caller can replace or copy each subpart as one unit. `i` must be inside `s`.
std::pair<char32_t, std::size_t> next_code_point(std::string_view s, std::size_t i);

void append(char32_t cp, std::string& out);

// The number of code points of `s` (an invalid subpart counts as one).
std::size_t length(std::string_view s);

// `s` cut after `max_chars` code points with "..." added when it was longer; shorter text is
// returned whole. Never splits a sequence.
std::string cut(std::string_view s, std::size_t max_chars);

// Whether every byte of `s` belongs to a well-formed sequence (the rules of next_code_point).
bool is_valid(std::string_view s);

}  // namespace portolan::utf8
