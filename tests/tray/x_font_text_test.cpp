// The tray's text: UTF-8 to code points, malformed input made visible rather than cutting the line.
#include <gtest/gtest.h>

// After gtest: Xlib defines macros (None, ...) that gtest uses as names.
#include "platform/tray/x_font_text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace portolan::platform {
namespace {

std::vector<unsigned> codes(const std::string& text) {
    std::vector<unsigned> out;
    for (const std::uint32_t c : utf8_to_code_points(text)) {
        out.push_back(static_cast<unsigned>(c));
    }
    return out;
}

TEST(TrayFontText, DecodesUtf8AndReplacesWhatIsNot) {
    constexpr unsigned R = 0xFFFD;
    struct Case {
        std::string text;
        std::vector<unsigned> expected;
    };
    const Case cases[] = {
        {"Выход", {0x412, 0x44B, 0x445, 0x43E, 0x434}},
        {"a\xE2\x82\xAC", {'a', 0x20AC}},
        {"\xF0\x9F\x98\x80", {0x1F600}},     // beyond the first plane
        {"\xC0\xAF", {R, R}},                // an overlong '/'
        {"\xED\xA0\x80", {R, R, R}},         // a surrogate
        {"\xE2\x82", {R}},                   // cut short: one maximal subpart
        {"\xE2\x82x", {R, 'x'}},             // the byte after the cut is kept
        {"\xF4\x90\x80\x80", {R, R, R, R}},  // above U+10FFFF
        {"\xFF", {R}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codes(c.text), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace portolan::platform
