/*
 * One strict decoder, next_code_point, carries all the reading here: the validity check, the count
 * and the cut step through a text by the length it returns. That length is at least 1 even for
 * malformed bytes, so those loops always end. append is the reverse direction and does not check
 * its argument.
 */
#include "core/utf8.h"

namespace portolan::utf8 {

std::pair<char32_t, std::size_t> next_code_point(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        return {b0, 1};
    }
    std::size_t len;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        // The second byte's range is narrowed where the lead byte alone is not enough: after E0
        // and F0 it shuts out overlong forms, after ED surrogates, after F4 values above U+10FFFF.
        if (b0 == 0xE0) {
            lo = 0xA0;
        } else if (b0 == 0xED) {
            hi = 0x9F;
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) {
            lo = 0x90;
        } else if (b0 == 0xF4) {
            hi = 0x8F;
        }
    } else {
        return {INVALID, 1};
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) {
            return {INVALID, k};
        }
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            // The offending byte is not consumed, as it may start a sequence of its own: E2 82 41
            // gives INVALID with length 2, and the next call reads "A".
            return {INVALID, k};
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len};
}

void append(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto [cp, len] = next_code_point(s, i);
        if (cp == INVALID) {
            return false;
        }
        i += len;
    }
    return true;
}

std::size_t length(std::string_view s) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); i += next_code_point(s, i).second) {
        ++chars;
    }
    return chars;
}

std::string cut(std::string_view s, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); i += next_code_point(s, i).second) {
        // Tested only while another code point remains, so a text of exactly max_chars is returned
        // whole. The dots come on top of the limit: "hello" cut at 2 is "he...".
        if (chars == max_chars) {
            return std::string(s.substr(0, i)) + "...";
        }
        ++chars;
    }
    return std::string(s);
}

}  // namespace portolan::utf8
