/*
 * Converts loosely typed JSON values to truth, text, integers and floats, and trims and case-maps
 * UTF-8 text. Each conversion switches on the stored JSON type; the numeric ones pass strings
 * through strip first and answer nullopt when nothing fits. Text work decodes with
 * utf8::next_code_point, so malformed bytes survive trimming and case mapping unchanged. The only
 * shared state is a locale object created on first use.
 */
#include "core/values.h"

#include "core/utf8.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <limits>

namespace portolan {

bool truth(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return false;
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case Json::value_t::number_float:
            return value.get<double>() != 0.0;  // NaN is true, as in the reference rules
        case Json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
            // Only the size counts, not the contents: [0] and [null] are true.
            return !value.empty();
        case Json::value_t::binary:
            return !value.get_binary().empty();
    }
    return false;
}

// Splits the shortest scientific form into sign, digits and exponent, then places the point
// itself. 4001.0 arrives as "4.001e+03": digits "4001", exponent 3, so four integer digits and the
// result "4001.0".
std::string float_text(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    char buf[64];
    // Shortest digits that read back as the same double, in scientific form: d[.ddd]e[+-]XX.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    std::string sign;
    if (!sci.empty() && sci[0] == '-') {
        // The sign is taken off so that positions count digits only; negative zero keeps it and
        // gives "-0.0".
        sign = "-";
        sci.erase(0, 1);
    }
    const auto epos = sci.find('e');
    std::string mantissa = sci.substr(0, epos);
    const int exponent = std::atoi(sci.c_str() + epos + 1);
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    // Exponents from -4 to 15 are written in plain decimals: 0.0001 stays as it is, while 0.00001
    // becomes "1e-05" and 10^16 becomes "1e+16".
    if (exponent < -4 || exponent >= 16) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1) {
            out += "." + digits.substr(1);
        }
        char ebuf[16];
        std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out + ebuf;
    }
    std::string out;
    if (exponent < 0) {
        // The leading zero before the point already accounts for one place, hence the -1: 0.05 has
        // digit "5" and exponent -2, so one zero goes in between.
        out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
        const auto int_len = static_cast<std::size_t>(exponent) + 1;
        // Too few digits are padded with zeros: 1200.0 has digits "12" and needs four. With more
        // digits than that the point falls inside them, as in 12.5.
        if (digits.size() <= int_len) {
            out = digits + std::string(int_len - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, int_len) + "." + digits.substr(int_len);
        }
    }
    return sign + out;
}

std::string text_form(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return value.get<std::string>();
        case Json::value_t::boolean:
            return value.get<bool>() ? "True" : "False";
        case Json::value_t::null:
        case Json::value_t::discarded:
            return "None";
        case Json::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return float_text(value.get<double>());
        default:
            // With the replace handler, malformed UTF-8 inside a nested string becomes U+FFFD; the
            // default handler would throw.
            return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

std::optional<std::int64_t> integer_from_text(std::string_view text) {
    const std::string s = strip(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Refuses an empty text and a lone sign.
    if (i >= s.size()) {
        return std::nullopt;
    }
    // Accumulate as a negative number so that INT64_MIN is representable.
    std::int64_t acc = 0;
    bool prev_digit = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '_') {
            // An underscore needs a digit on both sides, so "_4", "4_" and "4__0" all give none.
            if (!prev_digit || i + 1 >= s.size() || s[i + 1] < '0' || s[i + 1] > '9') {
                return std::nullopt;
            }
            prev_digit = false;
            continue;
        }
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const int d = c - '0';
        // Checks before multiplying, since signed overflow is undefined. Division rounds toward
        // zero, which makes the bound exact: with acc at -922337203685477580, a digit 8 still
        // reaches INT64_MIN, while a 9 is refused.
        if (acc < (std::numeric_limits<std::int64_t>::min() + d) / 10) {
            return std::nullopt;
        }
        acc = acc * 10 - d;
        prev_digit = true;
    }
    if (!prev_digit) {
        return std::nullopt;
    }
    if (negative) {
        return acc;
    }
    // The positive counterpart of INT64_MIN does not exist, so "9223372036854775808" is refused
    // although the same digits with a minus sign are accepted.
    if (acc == std::numeric_limits<std::int64_t>::min()) {
        return std::nullopt;
    }
    return -acc;
}

std::optional<std::int64_t> integer_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean:
            return value.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        // The JSON parser stores non-negative integers as unsigned, so ordinary parsed numbers
        // such as 4002 take this branch.
        case Json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(u);
        }
        case Json::value_t::number_float: {
            // Cut first, then range-checked, because casting a double outside the target range is
            // undefined. -4.9 gives -4; exactly -2^63 still fits.
            const double d = std::trunc(value.get<double>());
            // 2^63 is exactly representable; anything at or above it does not fit.
            if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(d);
        }
        case Json::value_t::string:
            return integer_from_text(value.get_ref<const std::string&>());
        default:
            return std::nullopt;
    }
}

std::optional<double> float_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean:
            return value.get<bool>() ? 1.0 : 0.0;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return value.get<double>();
        case Json::value_t::string: {
            std::string s = strip(value.get_ref<const std::string&>());
            std::erase(s, '_');
            if (s.empty()) {
                return std::nullopt;
            }
            const char* begin = s.c_str();
            char* end = nullptr;
            // strtod honours the C locale's decimal point; the program never changes LC_NUMERIC.
            const double d = std::strtod(begin, &end);
            // The whole text must have been consumed, so "1.5s" gives none. strtod also reads
            // hexadecimal floats, which the letter test keeps out.
            if (end != begin + s.size() || s.find_first_of("xXpP") != std::string::npos) {
                return std::nullopt;
            }
            return d;
        }
        default:
            return std::nullopt;
    }
}

// utf8::INVALID is not in the set, so a malformed byte counts as content and stops the trimming in
// strip.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// Gives a null locale if the system has no C.UTF-8, and that outcome is kept for the whole run;
// upper and lower then change ASCII letters and leave most other characters alone.
locale_t utf8_locale() {
    // Created once and never freed: it is immutable and shared by every thread.
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}

// The map appends to the output instead of returning a character, so that one code point may
// become several, as sharp s does in upper.
template <typename Map>
std::string map_case(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto [cp, len] = utf8::next_code_point(text, i);
        if (cp == utf8::INVALID) {
            out.append(text.substr(i, len));  // malformed bytes go through untouched
        } else {
            map(cp, out);
        }
        i += len;
    }
    return out;
}

}  // namespace

std::string strip(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto [cp, len] = utf8::next_code_point(text, begin);
        if (!is_unicode_space(cp)) {
            break;
        }
        begin += len;
    }
    // The decoder only runs forward, so the end is found by remembering where the last non-space
    // stopped. For "  a b " it moves to 3, then 5, and bytes 2 to 4 remain. A text of blanks
    // leaves begin and end equal, giving "".
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        auto [cp, len] = utf8::next_code_point(text, i);
        i += len;
        if (!is_unicode_space(cp)) {
            end = i;
        }
    }
    return std::string(text.substr(begin, end - begin));
}

std::string upper(std::string_view text) {
    return map_case(text, [](char32_t cp, std::string& out) {
        // ASCII is mapped by hand, without the locale, so these letters convert the same way on
        // every system.
        if (cp < 0x80) {
            out += (cp >= 'a' && cp <= 'z') ? static_cast<char>(cp - 32) : static_cast<char>(cp);
            return;
        }
        if (cp == 0xDF) {  // sharp s has a two-letter capital form
            out += "SS";
            return;
        }
        const locale_t loc = utf8_locale();
        utf8::append(loc ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc)) : cp,
                     out);
    });
}

// One code point always maps to one here, so lower does not undo upper for sharp s: "ß" becomes
// "SS" and then "ss".
std::string lower(std::string_view text) {
    return map_case(text, [](char32_t cp, std::string& out) {
        if (cp < 0x80) {
            out += (cp >= 'A' && cp <= 'Z') ? static_cast<char>(cp + 32) : static_cast<char>(cp);
            return;
        }
        const locale_t loc = utf8_locale();
        utf8::append(loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc)) : cp,
                     out);
    });
}

// The number 0 gives the fallback, but the text "0" is true and is returned as it is.
std::string text_or(const Json& value, std::string_view fallback) {
    return truth(value) ? text_form(value) : std::string(fallback);
}

}  // namespace portolan
