/*
 * Pins down how COM names are parsed, normalised, shown as pairs and allocated, and what the
 * default configuration holds. The allocation cases compare used ports by trimmed, upper-cased
 * name, and an empty result means that no port could be given. The user port and its internal
 * partner come from separate calls, so one test runs both over the same used set to show that they
 * agree.
 */
#include "app/com_names.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/constants.h"
#include "app/port_record.h"

namespace portolan {
namespace {

TEST(ComNames, ParseComNumber) {
    // Leading zeros and outer blanks are accepted, and 300 parses although allocation stops at
    // 255. A number too large for 64 bits, a non-ASCII digit and a JSON value that is not a string
    // give nothing.
    const std::vector<std::pair<Json, std::optional<std::int64_t>>> cases = {
        {"com5", 5},   {"  COM05 \t", 5}, {"COM0", 0},   {"COM300", 300},
        {"COM-1", {}}, {"COM 5", {}},     {"COM", {}},   {"COM5A", {}},
        {"LPT1", {}},  {"", {}},          {nullptr, {}}, {"COM99999999999999999999", {}},
        {"COM٣", {}},  {false, {}},       {0, {}},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(parse_com_number(name), expected) << name.dump();
    }
    EXPECT_EQ(format_com_number(5), "COM5");
    EXPECT_EQ(format_com_number(255), "COM255");
}

TEST(ComNames, PairText) {
    EXPECT_EQ(com_pair_text(Json{{"user_com", " com20 "}, {"bridge_com", "COM21"}}),
              "COM20 <-> COM21");
    // With one side empty the other stands alone, without the arrow; null and a missing key count
    // as empty.
    EXPECT_EQ(com_pair_text(Json{{"user_com", "COM20"}, {"bridge_com", ""}}), "COM20");
    EXPECT_EQ(com_pair_text(Json{{"user_com", ""}, {"bridge_com", "COM21"}}), "COM21");
    EXPECT_EQ(com_pair_text(Json{{"user_com", ""}, {"bridge_com", nullptr}}), "");
    EXPECT_EQ(com_pair_text(Json::object()), "");
}

TEST(ComNames, NormalizedSet) {
    EXPECT_EQ(normalized_com_set(Json::array({"com5", " COM5 ", "", nullptr, "  "})),
              std::set<std::string>{"COM5"});
    // Names are compared as text, so COM21 and COM021 stay two entries although both parse to 21.
    EXPECT_EQ(normalized_com_set(std::vector<std::string>{"com21", "COM021"}),
              (std::set<std::string>{"COM21", "COM021"}));
}

// The names from lo to hi, both included, without the numbers in skip.
std::set<std::string> all_but(std::int64_t lo, std::int64_t hi, std::set<std::int64_t> skip = {}) {
    std::set<std::string> out;
    for (auto n = lo; n <= hi; ++n) {
        if (!skip.contains(n)) {
            out.insert(format_com_number(n));
        }
    }
    return out;
}

TEST(ComNames, AllocateInternal) {
    struct Case {
        Json user;
        std::set<std::string> used;
        std::string expected;
    };
    // The next number is preferred. When it is taken the search moves to 20 and up, not to the
    // nearest gap: COM5 with COM6 used gives COM20. Past 255 it starts again at COM1. With only
    // COM7 free, COM7 gets no partner, as a port cannot be its own.
    const std::vector<Case> cases = {
        {"COM20", {}, "COM21"},
        {"COM20", {"COM21"}, "COM22"},
        {"COM5", {}, "COM6"},
        {"COM5", {"COM6"}, "COM20"},
        {"COM254", {"COM255"}, "COM1"},
        {"COM255", {}, "COM1"},
        {"COM255", {"COM1", "com2"}, "COM3"},
        {"COM0", {}, "COM1"},
        {"LPT1", {}, ""},
        {"", {}, ""},
        {"COM20", {" com21 "}, "COM22"},
        {"COM20", {"COM021"}, "COM21"},
        {"COM7", all_but(1, 255, {7}), ""},
        {"COM7", all_but(8, 255), "COM1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allocate_internal_com(c.user, c.used), c.expected) << c.user.dump();
    }
}

TEST(ComNames, AllocateUserAndItsPartner) {
    struct Case {
        std::set<std::string> used;
        std::string expected;
    };
    // A user port is offered only if the number after it is free too: with COM21 used, COM20 is
    // passed over for COM22. Likewise, once 20 to 255 are full, a used COM2 rules out COM1 and
    // gives COM3.
    const std::vector<Case> cases = {
        {{}, "COM20"},
        {{"COM20"}, "COM22"},
        {{"COM21"}, "COM22"},
        {all_but(20, 255), "COM1"},
        {[] {
             auto used = all_but(20, 255);
             used.insert("COM2");
             return used;
         }(),
         "COM3"},
        {all_but(1, 255), ""},
    };
    for (const auto& c : cases) {
        const std::string user = allocate_user_com(c.used);
        EXPECT_EQ(user, c.expected);
        // The port list proposes a pair with two calls over the same used set.
        const std::string internal = allocate_internal_com(user, c.used);
        if (user.empty()) {
            EXPECT_EQ(internal, "");
        } else {
            // The internal port must be the direct neighbour, not merely some free port.
            EXPECT_EQ(parse_com_number(internal), *parse_com_number(user) + 1);
        }
    }
}

TEST(Constants, DefaultsAndKeyLists) {
    ASSERT_EQ(DEFAULT_CONFIG.size(), 15u);
    EXPECT_EQ(DEFAULT_CONFIG["host"], "127.0.0.1");
    // The default password is compared only when the environment does not supply one.
    if (std::getenv(DEFAULT_WEB_PASSWORD_ENV) == nullptr) {
        EXPECT_EQ(DEFAULT_CONFIG["web_password"], "80706");
    }
    // The keys keep the order they were written in; sorted, web_password would come after
    // setupc_path.
    EXPECT_EQ(DEFAULT_CONFIG.begin().key(), "host");
    EXPECT_EQ((--DEFAULT_CONFIG.end()).key(), "setupc_path");
    std::size_t shared = 0;
    const Json record = default_port_config().to_json();
    for (const auto& [key, value] : record.items()) {
        shared += DEFAULT_CONFIG.contains(key) ? 1 : 0;
    }
    EXPECT_EQ(shared, 14u);
    EXPECT_FALSE(DEFAULT_CONFIG.contains("id"));
    // Changing a copy must leave the shared defaults as they were.
    Json copy = DEFAULT_CONFIG;
    copy["host"] = "127.0.1.9";
    EXPECT_EQ(DEFAULT_CONFIG["host"], "127.0.0.1");
}

}  // namespace
}  // namespace portolan
