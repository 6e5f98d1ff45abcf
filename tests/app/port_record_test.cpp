/*
 * Checks how stored JSON becomes a PortConfig and goes back. normalize_port_config takes any JSON
 * value, replaces missing or unusable fields with defaults and uses its number argument for a
 * missing name; to_json writes the fields in a fixed order. Fresh ids differ on every call, so
 * tests copy or check the id before comparing whole records. The last tests cover
 * same_bridge_settings, which compares only part of a record.
 */
#include "app/port_record.h"

#include <gtest/gtest.h>

#include <set>

#include "app/com_names.h"
#include "app/constants.h"

namespace portolan {
namespace {

// 32 lowercase hexadecimal digits of a version-4, RFC 4122 UUID.
bool is_row_id(const std::string& id) {
    // Without hyphens the version digit is at index 12 and the variant digit at index 16. The
    // length is tested first, which keeps both indexes in range.
    return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos &&
           id[12] == '4' && std::string_view("89ab").find(id[16]) != std::string_view::npos;
}

TEST(PortRecord, DefaultRecord) {
    const PortConfig port = default_port_config(3);
    EXPECT_TRUE(is_row_id(port.id)) << port.id;
    EXPECT_NE(default_port_config().id, port.id);
    // The expected record is built from DEFAULT_CONFIG, so a default changed there needs no change
    // here. setupc_path is left out because it is not part of a port record.
    Json expected = Json{{"id", port.id}, {"name", "WT32-3"}, {"enabled", true}};
    for (auto it = DEFAULT_CONFIG.begin(); it != DEFAULT_CONFIG.end(); ++it) {
        if (it.key() != "setupc_path") {
            expected[it.key()] = it.value();
        }
    }
    EXPECT_EQ(port.to_json().dump(), expected.dump());  // same keys, values and order
    EXPECT_EQ(default_port_config().name, "WT32-1");
}

// A value that is not an object is treated like an empty object instead of being refused.
TEST(PortRecord, NonObjectsGiveDefaults) {
    for (const Json& raw :
         {Json::array({1}), Json("text"), Json(5), Json(true), Json(nullptr), Json::object()}) {
        PortConfig port = normalize_port_config(raw, 2);
        EXPECT_TRUE(is_row_id(port.id));
        PortConfig expected = default_port_config(2);
        expected.id = port.id;
        EXPECT_EQ(port, expected) << raw.dump();
    }
}

// One field of a normalized record, as JSON, for a raw record holding only `key`: `value`.
Json normalized(const char* key, const Json& value, const char* field = nullptr) {
    // The 4 shows up as the fallback name "WT32-4". Passing field reads another key than the one
    // supplied, which shows what an absent key gives.
    return normalize_port_config(Json{{key, value}}, 4).to_json()[field ? field : key];
}

// For name and parity the fallback is chosen before trimming: "" gives the default, but "   "
// counts as present and is then trimmed to "". The id and the password are kept with their spaces.
// Flags follow truthiness, so the non-empty text "false" means true.
TEST(PortRecord, FieldRules) {
    struct Case {
        const char* key;
        Json value;
        Json expected;
    };
    // Numbers are cut toward zero, so 4002.9 gives 4002, but text must be a whole number, so
    // "4002.0" falls back to 4001. Booleans count as 1 and 0, and an underscore between digits is
    // accepted. Nothing limits the range here: -1 passes, while a value too large for a signed
    // 64-bit integer falls back.
    const std::vector<Case> cases = {
        {"id", 7, "7"},
        {"id", " a b ", " a b "},
        {"name", nullptr, "WT32-4"},
        {"name", "", "WT32-4"},
        {"name", 0, "WT32-4"},
        {"name", "   ", ""},
        {"name", "\u00a0Котёл 1\t", "Котёл 1"},
        {"host", nullptr, ""},
        {"host", "", ""},
        {"host", " 127.0.1.7 ", "127.0.1.7"},
        {"web_password", " p w ", " p w "},
        {"web_password", 80706, "80706"},
        {"web_password", nullptr, ""},
        {"user_com", " com20 ", "COM20"},
        {"bridge_com", nullptr, ""},
        {"parity", "e", "E"},
        {"parity", "", "N"},
        {"parity", nullptr, "N"},
        {"parity", "  ", ""},
        {"parity", "even", "EVEN"},
        {"enabled", "false", true},
        {"enabled", nullptr, false},
        {"enabled", 0, false},
        {"last_running", 1, true},
        {"tcp_port", " 4002 ", 4002},
        {"tcp_port", 4002.9, 4002},
        {"tcp_port", "4002.0", 4001},
        {"tcp_port", true, 1},
        {"tcp_port", false, 0},
        {"tcp_port", nullptr, 4001},
        {"tcp_port", Json::array(), 4001},
        {"tcp_port", Json::object({{"a", 1}}), 4001},
        {"tcp_port", "4_002", 4002},
        {"tcp_port", -1, -1},
        {"tcp_port", 18446744073709551615ull, 4001},
        {"baud", "fast", 9600},
        {"idle_timeout_sec", "+030", 30},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalized(c.key, c.value), c.expected) << c.key << " = " << c.value.dump();
    }
    // Zero, false, null and empty text count as no id and get a new one, unlike the 7 in the
    // table, which is kept as text.
    for (const Json& id : {Json(0), Json(false), Json(nullptr), Json("")}) {
        EXPECT_TRUE(is_row_id(normalized("id", id).get<std::string>())) << id.dump();
    }
    // An absent host or password takes its default, while an explicit null gives empty text, as
    // the table shows.
    EXPECT_EQ(normalized("x", 1, "host"), DEFAULT_CONFIG["host"]);
    EXPECT_EQ(normalized("x", 1, "web_password"), DEFAULT_CONFIG["web_password"]);
}

TEST(PortRecord, OrderExtrasFailuresAndIdempotence) {
    // Keys are out of order, the five numbers are unusable and two keys do not belong to the
    // record. Output order must come from the record, not from the input.
    const Json raw = Json::parse(R"({"setupc_path": "/x", "stop_bits": "two", "data_bits": [],
        "baud": null, "tcp_port": "x", "idle_timeout_sec": {}, "disable_wt32_on_stop": true,
        "parity": "o", "name": "Щит", "id": "abc", "extra": 1})");
    const PortConfig port = normalize_port_config(raw, 1);
    const Json out = port.to_json();
    // The two foreign keys are dropped and the missing ones filled in, leaving exactly the
    // record's 17 keys.
    ASSERT_EQ(out.size(), 17u);
    EXPECT_EQ(out.begin().key(), "id");
    EXPECT_EQ((--out.end()).key(), "disable_wt32_on_stop");
    EXPECT_FALSE(out.contains("setupc_path"));
    EXPECT_EQ(port.id, "abc");
    EXPECT_EQ(port.name, "Щит");
    EXPECT_EQ(port.parity, "O");
    EXPECT_TRUE(port.disable_wt32_on_stop);
    // Each bad number falls back to its own default without spoiling the fields that were
    // readable.
    EXPECT_EQ((std::vector<std::int64_t>{port.tcp_port, port.baud, port.data_bits, port.stop_bits,
                                         port.idle_timeout_sec}),
              (std::vector<std::int64_t>{4001, 9600, 8, 1, 300}));

    // A second pass changes nothing; the different number 9 has no effect because the name is
    // already set.
    EXPECT_EQ(normalize_port_config(out, 9), port);
    // Blank name and parity are the exception. A first pass can leave them empty, as with "   ",
    // and the next one then fills in the defaults.
    PortConfig blank = port;
    blank.name = "";
    blank.parity = "";
    const PortConfig again = normalize_port_config(blank.to_json(), 9);
    EXPECT_EQ(again.name, "WT32-9");
    EXPECT_EQ(again.parity, "N");
}

// A record with no default value anywhere: read, every key lands in its own member; written, the
// text is the stored one, key for key and in the same order.
TEST(PortRecord, EveryFieldIsReadAndWrittenUnderItsOwnKey) {
    // Written without spaces between keys and values, as dump() writes it, so the two texts can be
    // compared directly.
    const std::string stored =
        R"({"id":"0123456789abcdef0123456789abcdef","name":"Насос","enabled":false,)"
        R"("host":"127.0.3.4","web_password":" p ","tcp_port":4005,"user_com":"COM30",)"
        R"("bridge_com":"COM31","baud":19200,"data_bits":7,"parity":"E","stop_bits":2,)"
        R"("idle_timeout_sec":60,"last_running":true,"auto_start_bridge":true,)"
        R"("auto_configure_wt32":true,"disable_wt32_on_stop":true})";
    // Filled member by member, not through the normalizer, so reading and writing are each checked
    // against an independent value.
    PortConfig expected;
    expected.id = "0123456789abcdef0123456789abcdef";
    expected.name = "Насос";
    expected.enabled = false;
    expected.host = "127.0.3.4";
    expected.web_password = " p ";
    expected.tcp_port = 4005;
    expected.user_com = "COM30";
    expected.bridge_com = "COM31";
    expected.baud = 19200;
    expected.data_bits = 7;
    expected.parity = "E";
    expected.stop_bits = 2;
    expected.idle_timeout_sec = 60;
    expected.last_running = true;
    expected.auto_start_bridge = true;
    expected.auto_configure_wt32 = true;
    expected.disable_wt32_on_stop = true;
    EXPECT_EQ(normalize_port_config(Json::parse(stored), 1), expected);
    EXPECT_EQ(expected.to_json().dump(), stored);
}

TEST(PortRecord, BridgeSettingsAndPairText) {
    const PortConfig a = default_port_config(1);
    // Copied from a, because a second default record would have another id.
    PortConfig b = a;
    b.name = "renamed";
    b.last_running = true;
    b.auto_start_bridge = true;
    EXPECT_TRUE(same_bridge_settings(a, b));
    // One second more than the default 300 is enough to make the settings differ.
    b.idle_timeout_sec = 301;
    EXPECT_FALSE(same_bridge_settings(a, b));
    EXPECT_EQ(com_pair_text(a), "COM20 <-> COM21");
}

// Every key of the record, changed alone: only the bridge settings make the records differ.
TEST(PortRecord, BridgeSettingsAreExactlyTheBridgeKeys) {
    // Must list the same keys that same_bridge_settings compares. A key added to the record is
    // tested by the loop without further work, and counts as not a bridge setting unless it is
    // named here.
    const std::set<std::string> bridge_keys = {
        "enabled", "host",      "web_password", "tcp_port",  "user_com",        "bridge_com",
        "baud",    "data_bits", "parity",       "stop_bits", "idle_timeout_sec"};
    const PortConfig a = default_port_config(1);
    const Json base = a.to_json();
    for (const auto& [key, value] : base.items()) {
        SCOPED_TRACE(key);
        Json changed = base;
        // The new value must survive normalization: flags are flipped, integers grow by one, and
        // text gets a "7" at the end, which trimming and upper-casing leave alone, so COM20
        // becomes COM207.
        if (value.is_boolean()) {
            changed[key] = !value.get<bool>();
        } else if (value.is_number_integer()) {
            changed[key] = value.get<std::int64_t>() + 1;
        } else {
            changed[key] = key == "parity" ? "E" : value.get<std::string>() + "7";
        }
        const PortConfig b = normalize_port_config(changed, 1);
        // Proves that the change reached the record. If it had been lost, the two records would be
        // equal and the next check would say nothing about the key.
        ASSERT_NE(b, a);
        const bool bridge_key = bridge_keys.contains(key);
        EXPECT_EQ(same_bridge_settings(a, b), !bridge_key);
    }
}

}  // namespace
}  // namespace portolan
