/*
 * Checks the lookup of an integer in an XSETTINGS property against hand-built bytes in both byte
 * orders, then against truncated and corrupted copies. A string setting comes first, so the reader
 * has to step over it and its padding to reach the integer.
 */
#include "platform/tray/xsettings.h"

#include <string>

#include <gtest/gtest.h>

namespace portolan::platform {
namespace {

// Builds a settings property: a string setting, then the integer "Net/DoubleClickTime".
std::vector<unsigned char> settings(bool big_endian, std::int32_t value) {
    std::vector<unsigned char> out;
    const auto number = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            // For 13 in two bytes, big-endian shifts by 8 then 0 and gives 0, 13; little-endian
            // gives 13, 0.
            const int shift = 8 * (big_endian ? bytes - 1 - i : i);
            out.push_back(static_cast<unsigned char>(v >> shift));
        }
    };
    const auto text = [&](const std::string& t) {
        out.insert(out.end(), t.begin(), t.end());
        // Pads the whole buffer to a multiple of 4, which works because texts start on one: the
        // first name fills 16 to 29 and is padded to 32.
        out.resize((out.size() + 3) & ~std::size_t(3), 0);
    };
    out.push_back(big_endian ? 1 : 0);
    out.resize(4, 0);
    number(7, 4);      // serial
    number(2, 4);      // settings
    out.push_back(1);  // string
    out.push_back(0);
    number(13, 2);
    text("Net/ThemeName");
    number(0, 4);
    number(5, 4);
    text("Adwai");
    out.push_back(0);  // integer
    out.push_back(0);
    number(19, 2);
    text("Net/DoubleClickTime");
    number(0, 4);
    number(static_cast<std::uint32_t>(value), 4);
    return out;
}

TEST(XSettings, ReadsTheDoubleClickTimeInEitherByteOrder) {
    EXPECT_EQ(xsettings_integer(settings(false, 250), "Net/DoubleClickTime"), 250);
    EXPECT_EQ(xsettings_integer(settings(true, 700), "Net/DoubleClickTime"), 700);
    EXPECT_EQ(xsettings_integer(settings(false, 250), "Net/CursorBlinkTime"), std::nullopt);
    EXPECT_EQ(xsettings_integer(settings(false, 250), "Net/ThemeName"), std::nullopt);
}

TEST(XSettings, MalformedDataGivesNothing) {
    const auto good = settings(false, 250);
    // The integer's value is the last 4 of the 80 bytes, so even the longest cut, 79, leaves it
    // incomplete.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        EXPECT_EQ(xsettings_integer({good.begin(), good.begin() + cut}, "Net/DoubleClickTime"),
                  std::nullopt)
            << cut;
    }
    auto huge_name = good;
    // Offset 12 is where the first setting starts, after the 12-byte header; its name length sits
    // 2 bytes in and becomes 65535.
    huge_name[12 + 2] = 0xff;  // first name length far beyond the data
    huge_name[12 + 3] = 0xff;
    EXPECT_EQ(xsettings_integer(huge_name, "Net/DoubleClickTime"), std::nullopt);
}

}  // namespace
}  // namespace portolan::platform
