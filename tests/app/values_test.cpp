/*
 * Pins down how JSON values of differing types turn into truth, text, integers and floats, and how
 * text is trimmed, case-mapped and checked as UTF-8. The longer rules sit in tables of input and
 * expected result, walked by a loop that prints the failing input. A number that cannot be made is
 * expected as nullopt, not as an exception, which keeps it apart from a real zero.
 */
#include "core/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/utf8.h"

namespace portolan {
namespace {

Json j(const char* text) {
    return Json::parse(text);
}

TEST(ValueRules, Truth) {
    struct Case {
        const char* json;
        bool expected;
    };
    // Zero of either sign and empty text or containers are false. Content makes text or a
    // container true whatever it says, so "0", [0] and {"a":null} all count. The last number lies
    // above the signed 64-bit maximum.
    const Case cases[] = {
        {"null", false},
        {"false", false},
        {"true", true},
        {"0", false},
        {"-0.0", false},
        {"0.0", false},
        {"0.5", true},
        {"-1", true},
        {"\"\"", false},
        {"\"false\"", true},
        {"\"0\"", true},
        {"\"  \"", true},
        {"[]", false},
        {"[0]", true},
        {"{}", false},
        {"{\"a\":null}", true},
        {"18446744073709551615", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(truth(j(c.json)), c.expected) << c.json;
    }
}

TEST(ValueRules, TextForm) {
    struct Case {
        Json value;
        const char* expected;
    };
    // Doubles in plain notation keep a decimal part, so 4001.0 stays distinct from the integer
    // 4001. The exponent form is in use at 1e16 but not at 1e15, and at 1e-05 but not at 0.0001.
    const Case cases[] = {
        {"COM20", "COM20"},
        {true, "True"},
        {false, "False"},
        {nullptr, "None"},
        {7, "7"},
        {-42, "-42"},
        {4001.0, "4001.0"},
        {0.5, "0.5"},
        {192.168, "192.168"},
        {1e16, "1e+16"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {1e15, "1000000000000000.0"},
        {-2.5, "-2.5"},
        {-0.0, "-0.0"},
        {1.5e16, "1.5e+16"},
        {1e100, "1e+100"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456789.125, "123456789.125"},
        {2.5e-7, "2.5e-07"},
        {Json::array({1, "a"}), "[1,\"a\"]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_form(c.value), c.expected) << c.value.dump();
    }
    EXPECT_EQ(text_form(std::numeric_limits<double>::infinity()), "inf");
}

TEST(ValueRules, IntegerValue) {
    struct Case {
        Json value;
        std::optional<std::int64_t> expected;
    };
    // Numbers lose their fraction toward zero, so -2.9 gives -2, but text must be a whole number:
    // "4002.0" fails where 4002.9 passes. An underscore is accepted only singly and between
    // digits. Values outside the signed 64-bit range yield nullopt instead of wrapping.
    const Case cases[] = {
        {4002, 4002},
        {-1, -1},
        {true, 1},
        {false, 0},
        {4002.9, 4002},
        {-2.9, -2},
        {2.9, 2},
        {" 4002 ", 4002},
        {"\u00a04002\u3000", 4002},  // Unicode white space around the number
        {"4_002", 4002},
        {"+007", 7},
        {"-0", 0},
        {"4002.0", std::nullopt},
        {"4__002", std::nullopt},
        {"_4002", std::nullopt},
        {"4002_", std::nullopt},
        {"+_1", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"1e3", std::nullopt},
        {"4 002", std::nullopt},
        {"- 1", std::nullopt},
        {"0x10", std::nullopt},
        {nullptr, std::nullopt},
        {Json::array(), std::nullopt},
        {Json::object(), std::nullopt},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {Json(18446744073709551615ull), std::nullopt},
        {1e19, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(integer_value(c.value), c.expected) << c.value.dump();
    }
}

TEST(ValueRules, FloatValue) {
    EXPECT_EQ(float_value(Json(100)), 100.0);
    EXPECT_EQ(float_value(Json(" 100.5 ")), 100.5);
    // Exponent text counts here although integer_value refuses it; hexadecimal text is refused by
    // both.
    EXPECT_EQ(float_value(Json("1e3")), 1000.0);
    EXPECT_EQ(float_value(Json(true)), 1.0);
    EXPECT_EQ(float_value(Json("abc")), std::nullopt);
    EXPECT_EQ(float_value(Json("0x10")), std::nullopt);
    EXPECT_EQ(float_value(Json(nullptr)), std::nullopt);
}

TEST(Utf8, ValidOnlyWhenEverySequenceIsWellFormed) {
    for (const char* good : {"", "COM5", "Котельная", "\xE2\x82\xAC", "\xF4\x8F\xBF\xBF"}) {
        EXPECT_TRUE(utf8::is_valid(good)) << good;
    }
    // In order: a byte UTF-8 never uses, an overlong form, a surrogate, a code point past
    // U+10FFFF, a lead byte without its continuation, and a continuation byte without a lead.
    for (const char* bad :
         {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ok\xD0", "\x80"}) {
        EXPECT_FALSE(utf8::is_valid(bad)) << bad;
    }
}

TEST(ValueRules, StripAndCase) {
    EXPECT_EQ(strip("  com20 \t\r\n"), "com20");
    EXPECT_EQ(strip("\u2003\u00a0WT32\u3000\u2028"), "WT32");
    EXPECT_EQ(strip("   "), "");
    EXPECT_EQ(strip("a b"), "a b");
    EXPECT_EQ(upper("com20"), "COM20");
    EXPECT_EQ(upper("even"), "EVEN");
    // One letter can grow into two, so the result may have more characters than the input.
    EXPECT_EQ(upper("порт ß"), "ПОРТ SS");
    EXPECT_EQ(lower("ПОРТ COM"), "порт com");
    // A malformed byte goes through untouched instead of being lost.
    EXPECT_EQ(upper(std::string("a\xff"
                                "b")),
              std::string("A\xff"
                          "B"));
}

TEST(ValueRules, JsonReaderKeepsFirstPositionAndLastValueOfDuplicateKeys) {
    const Json doc = Json::parse(R"({"a": 1, "b": 2, "a": 3})");
    // The second "a" replaces the value 1 but adds no entry, so three members leave two.
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc.begin().key(), "a");
    EXPECT_EQ(doc["a"], 3);
    // Bools stay bools and are not numbers.
    EXPECT_TRUE(Json::parse("true").is_boolean());
    EXPECT_FALSE(Json::parse("true").is_number());
}

}  // namespace
}  // namespace portolan
