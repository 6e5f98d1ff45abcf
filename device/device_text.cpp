/*
 * Turns raw device bytes and JSON values into UTF-8 text that can be parsed, shown in an error
 * line or put into a request body. The decoding functions walk the input by code point or byte and
 * build a new string, so no result refers to its input. Parsing a device answer first repairs its
 * encoding and then shortens the message of a parse failure with the same excerpt rule that other
 * device text gets. In the other direction, one recursive writer gives JSON values their one-line
 * form.
 */
#include "device/device_text.h"

#include <cstdint>

#include "core/json_input.h"
#include "core/utf8.h"

namespace portolan {

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Besides the C0 controls this covers DEL with the C1 range, and U+2028 and U+2029, the Unicode
// line and paragraph separators.
bool is_control(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

// Containers are written by hand because the compact dump puts no blanks after commas and colons,
// and floats go through float_text. The function calls itself once per nesting level, so the depth
// of the value bounds its stack use.
void append_json(const Json& value, std::string& out) {
    switch (value.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [name, member] : value.items()) {
                if (!first) {
                    out += ", ";
                }
                first = false;
                // Wrapping the name in a Json value makes dump quote and escape it. The replace
                // handler puts U+FFFD for invalid UTF-8, where the default handler would throw.
                out += Json(name).dump(-1, ' ', false, Json::error_handler_t::replace);
                out += ": ";
                append_json(member, out);
            }
            out += '}';
            return;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) {
                    out += ", ";
                }
                first = false;
                append_json(element, out);
            }
            out += ']';
            return;
        }
        case Json::value_t::number_float:
            out += float_text(value.get<double>());
            return;
        default:
            out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
            return;
    }
}

// The reader's own words after its "[json.exception.parse_error.N] parse error ...: " lead-in
// (which names the place again; the error made from these words names it by byte).
std::string parse_error_detail(const Json::parse_error& e) {
    const std::string_view what = e.what();
    const std::size_t lead_end = what.find("] ");
    const std::size_t colon =
        lead_end == std::string_view::npos ? what.find(": ") : what.find(": ", lead_end);
    return std::string(colon == std::string_view::npos ? what : what.substr(colon + 2));
}

}  // namespace

// The result can be longer than the input, since a single bad byte such as 0xFF becomes the three
// bytes of U+FFFD; the reserve is only a first estimate.
std::string decode_utf8_replace(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto [cp, len] = utf8::next_code_point(bytes, i);
        if (cp == utf8::INVALID) {
            out += kReplacement;
        } else {
            out.append(bytes.substr(i, len));
        }
        i += len;
    }
    return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // The cast matters where char is signed: 0xE9 must become code point 233, written as C3
        // A9, not a negative number.
        utf8::append(static_cast<unsigned char>(c), out);
    }
    return out;
}

std::string device_text_excerpt(std::string_view text) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size();) {
        // The limit is tested only while input remains, so a text of exactly 300 characters gets
        // no mark and a cut one is 303 long. Characters are code points, not bytes, so no UTF-8
        // sequence is split.
        if (chars == DEVICE_TEXT_LIMIT) {
            out += "...";
            break;
        }
        const auto [cp, len] = utf8::next_code_point(text, i);
        if (cp == utf8::INVALID) {
            out += kReplacement;
        } else if (is_control(cp)) {
            out += ' ';
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
        ++chars;
    }
    return out;
}

std::string form_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Work on the unsigned value, because a negative char would give a wrong index into kHex.
        // Each byte is encoded by itself: "я" becomes "%D1%8F".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string device_value_text(const Json& value) {
    // Tested before the type, so the number 0 gives "" and not "0".
    if (!truth(value)) {
        return "";
    }
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return json_one_line(value);
}

Json parse_device_json(std::string_view body) {
    try {
        return parse_json_input(decode_utf8_replace(body), DEVICE_JSON_MAX_BYTES);
    } catch (const Json::parse_error& e) {
        // The error is rebuilt with the same id and byte position, so callers still catch the
        // reader's own type; only the wording is shortened.
        throw Json::parse_error::create(e.id, e.byte, device_text_excerpt(parse_error_detail(e)),
                                        nullptr);
    }
}

std::string json_one_line(const Json& value) {
    std::string out;
    append_json(value, out);
    return out;
}

}  // namespace portolan
