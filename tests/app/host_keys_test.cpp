/*
 * Checks the helpers that keep rows apart: comparing host addresses, finding repeated ones, and
 * choosing a free address and a free name for a copied row. Addresses are compared by a trimmed,
 * lower-case key, while names are compared exactly. The address search counts upward and gives up
 * with a ValueError; the name search tries numbers first and then falls back to hexadecimal
 * digits.
 */
#include "app/host_keys.h"

#include <gtest/gtest.h>

#include "app/constants.h"
#include "core/errors.h"
#include "core/utf8.h"

namespace portolan {
namespace {

const char* const NOT_IPV4 = "Автоподбор IP+1 возможен только для IPv4-адреса.";
const char* const NONE_FREE = "Не удалось подобрать свободный IP-адрес выше текущего.";

TEST(HostKeys, KeysAndDuplicates) {
    EXPECT_EQ(normalize_host_key(" Device.LOCAL \n"), "device.local");
    for (const Json& empty : {Json(nullptr), Json(""), Json(" \t ")}) {
        EXPECT_EQ(normalize_host_key(empty), "");
    }
    // Enabled or not, every row's address counts.
    EXPECT_EQ(duplicate_host_keys(
                  {"127.0.1.1", " 127.0.1.1", "Host", "host", "", "", "127.0.1.9", "127.0.1.1"}),
              (std::set<std::string>{"127.0.1.1", "host"}));
    EXPECT_TRUE(duplicate_host_keys({}).empty());
}

// Turns a refusal into its message so that one table can hold addresses and errors alike. Any
// other exception type escapes and fails the test.
std::string next_or_error(const std::string& host, const std::set<std::string>& used) {
    try {
        return next_available_ipv4(host, used);
    } catch (const ValueError& e) {
        return e.message();
    }
}

TEST(HostKeys, NextAvailableIpv4) {
    struct Case {
        std::string host;
        std::set<std::string> used;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"10.0.0.5", {"10.0.0.6", "10.0.0.7"}, "10.0.0.8"},
        {"10.0.0.5", {"10.0.0.5"}, "10.0.0.6"},
        {"10.0.0.254", {}, "10.0.0.255"},
        {"10.0.0.255", {}, "10.0.1.0"},
        {" 127.0.1.1\n", {}, "127.0.1.2"},
        {"0.0.0.0", {}, "0.0.0.1"},
        {"255.255.255.253", {}, "255.255.255.254"},
        {"255.255.255.253", {"255.255.255.254"}, NONE_FREE},
        {"255.255.255.254", {}, NONE_FREE},
        {"255.255.255.255", {}, NONE_FREE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_or_error(c.host, c.used), c.expected) << c.host;
    }
    for (const char* bad :
         {"10.0.0.05", "10.0.0.256", "10.0.0", "10.0.0.1.2", "10..0.1", "10.0 .0.1", "10.0.0.1/24",
          "localhost", "0x7f.0.0.1", "2130706433", "::1", "", ".10.0.0.1", "10.0.0.1.", "+1.0.0.1",
          "١٠.0.0.1", "1000.0.0.1"}) {
        EXPECT_EQ(next_or_error(bad, {}), NOT_IPV4) << bad;
    }
}

TEST(HostKeys, UniqueCopyName) {
    EXPECT_EQ(unique_copy_name("Насос", {}), "Насос-2");
    // Names differ by case, so "насос-4" does not occupy "Насос-4".
    EXPECT_EQ(unique_copy_name(" Насос ", {"Насос-2", "Насос-3", "насос-4"}), "Насос-4");
    // An existing number is part of the base and is not counted up.
    EXPECT_EQ(unique_copy_name("WT32-2", {"WT32-2"}), "WT32-2-2");
    for (const Json& blank : {Json(nullptr), Json(""), Json("   ")}) {
        EXPECT_EQ(unique_copy_name(blank, {}), "WT32-2");
    }
    // Takes every numbered name from 2 to 999. The result is then "A-" plus six hexadecimal
    // digits, 8 characters in all.
    std::set<std::string> taken;
    for (int n = 2; n <= 999; ++n) {
        taken.insert("A-" + std::to_string(n));
    }
    const std::string name = unique_copy_name("A", taken);
    EXPECT_EQ(name.size(), 8u);
    EXPECT_TRUE(name.starts_with("A-")) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 2), std::string::npos) << name;

    // A copy's name fits the longest name a row may have: the base gives way to the suffix, by
    // characters and never inside one.
    std::string longest;
    // Each "я" is two bytes in UTF-8, so the byte offsets below are twice the character counts.
    for (std::size_t i = 0; i < PORT_NAME_MAX_CHARS; ++i) {
        longest += "я";
    }
    const std::string cut = longest.substr(0, 2 * (PORT_NAME_MAX_CHARS - 2));
    EXPECT_EQ(unique_copy_name(longest, {}), cut + "-2");
    EXPECT_EQ(unique_copy_name(longest, {cut + "-2"}), cut + "-3");
    // One character under the limit still leaves too little room for "-2", so the cut is the same.
    EXPECT_EQ(unique_copy_name(longest.substr(0, longest.size() - 2), {}), cut + "-2");
    // The cut lands inside the run of spaces, and the spaces left at the end are dropped before
    // the suffix is added.
    EXPECT_EQ(unique_copy_name("WT32" + std::string(PORT_NAME_MAX_CHARS, ' ') + "x", {}), "WT32-2");
    std::set<std::string> all_taken;
    // Longer numbers leave less room for the base: "-9" takes two characters, "-10" three and
    // "-100" four. The taken names must be cut the same way to block every try.
    for (int n = 2; n <= 999; ++n) {
        const std::string suffix = "-" + std::to_string(n);
        all_taken.insert(longest.substr(0, 2 * (PORT_NAME_MAX_CHARS - suffix.size())) + suffix);
    }
    const std::string drawn = unique_copy_name(longest, all_taken);
    EXPECT_EQ(utf8::length(drawn), PORT_NAME_MAX_CHARS);
    // The dash and six hexadecimal digits take seven characters from the base.
    EXPECT_TRUE(drawn.starts_with(longest.substr(0, 2 * (PORT_NAME_MAX_CHARS - 7)) + "-")) << drawn;
}

}  // namespace
}  // namespace portolan
