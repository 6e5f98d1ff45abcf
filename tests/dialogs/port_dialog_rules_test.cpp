// The port dialog's rules without a window: the chooser's entries and their precedence, the
// proposals of new pairs, the derived internal COM, and the field checks with their texts and
// order.
#include <gtest/gtest.h>

#include <random>

#include "app/com_names.h"
#include "control/common/port_dialog_rules.h"
#include "core/errors.h"

namespace portolan {
namespace {

// The pointer leads into the caller's vector, so it is good only as long as that vector lives. The
// first match is returned, and null when no entry has the value.
const ComMenuOption* find(const std::vector<ComMenuOption>& options, const std::string& value) {
    for (const ComMenuOption& option : options) {
        if (option.value == value) {
            return &option;
        }
    }
    return nullptr;
}

// A machine with a physical port, two existing pairs (one used by another row), and an edited row
// that owns COM20 <-> COM21.
PortDialogComState realistic() {
    // The arguments run: stored fields, ports Windows reports, their descriptions, names other
    // rows use, texts for those names, external sides of com0com pairs, and peers in both
    // directions. Spaces, lower case and blank names are mixed in so that building the state has
    // something to normalise. COM7 is used by another row but absent from the port list.
    return make_port_dialog_com_state(
        Json{{"user_com", " com20 "}, {"bridge_com", "COM21"}},
        Json::array({"COM3", "com20", "COM21", "COM22", "COM23", "COM40", "COM41", " ", ""}),
        Json{{"com3", " USB Serial Port "}, {"COM40", ""}}, Json::array({"COM40", "COM41", "COM7"}),
        Json{{"COM40", "используется: WT32-2"}}, Json::array({"COM20", "COM22", "COM40", ""}),
        Json{{"COM20", "COM21"},
             {"COM21", "COM20"},
             {"COM22", "COM23"},
             {"COM23", "COM22"},
             {"COM40", "COM41"},
             {"COM41", "COM40"}});
}

TEST(PortDialogRules, StateIsNormalisedAndEmptyNamesDropped) {
    const PortDialogComState s = realistic();
    // Nine names go in and seven come out: "com20" is upper-cased, and " " and "" are dropped. The
    // expected values are sets, so the order of the input does not matter.
    EXPECT_EQ(s.available_com_ports, (std::set<std::string>{"COM3", "COM20", "COM21", "COM22",
                                                            "COM23", "COM40", "COM41"}));
    EXPECT_EQ(s.com0com_user_ports, (std::set<std::string>{"COM20", "COM22", "COM40"}));
    EXPECT_EQ(s.com_port_details.at("COM3"), "USB Serial Port");
    EXPECT_EQ(s.original_user_com, "COM20");
    EXPECT_EQ(s.original_bridge_com, "COM21");

    // Details, used names, labels and peers can be left out, and missing field keys read as empty
    // names.
    const PortDialogComState empty = make_port_dialog_com_state(Json::object(), Json::array());
    EXPECT_EQ(empty.original_user_com, "");
    EXPECT_EQ(empty.original_bridge_com, "");
    // An empty port list is a valid machine, but null in its place is an error.
    EXPECT_THROW(make_port_dialog_com_state(Json::object(), nullptr), ValueError);
}

TEST(PortDialogRules, EveryKnownNameTakesTheFirstMatchingRule) {
    // Known ports come first, by rising number, and each gets one entry. COM40 is both an external
    // com0com side and used by another row, and the used rule wins. COM41 is the internal side of
    // that pair, yet it too is reported as used, with the general text because it has no label of
    // its own.
    const std::vector<ComMenuOption> options = build_user_com_options(realistic());
    struct Case {
        const char* value;
        bool enabled;
        const char* label;
    };
    const Case cases[] = {
        {"COM3", false, "COM3 - USB Serial Port (физический или занятый порт Windows)"},
        {"COM20", true, "COM20 (текущий внешний COM, пара COM20 <-> COM21)"},
        {"COM21", false, "COM21 - com0com (служебный COM текущей пары COM20 <-> COM21)"},
        {"COM22", true, "COM22 - com0com (внешняя сторона свободной пары COM22 <-> COM23)"},
        {"COM23", false, "COM23 - com0com (служебная сторона пары COM22 <-> COM23)"},
        {"COM40", false, "COM40 - com0com (используется: WT32-2)"},
        {"COM41", false, "COM41 (уже назначен другому устройству)"},
    };
    // The loop indexes options by the case number, so a shorter list has to end the test here.
    ASSERT_GE(options.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(options[i].value, cases[i].value);
        EXPECT_EQ(options[i].enabled, cases[i].enabled) << cases[i].value;
        EXPECT_EQ(options[i].label, cases[i].label);
    }
    // Proposals follow, skipping numbers whose pair touches a known or used name.
    EXPECT_EQ(options[7].label, "COM24 (свободный, будет создана пара COM24 <-> COM25)");
    // Seven known ports plus the limit of eight proposals, which are the even numbers COM24 to
    // COM38. COM20 and COM22 are already known, and the eighth pair, COM38 <-> COM39, ends just
    // below COM40. COM7 adds no entry, since a name that is only used is not listed.
    EXPECT_EQ(options.size(), 7u + 8u);
    // Compares addresses, not texts: an earlier entry with the same value would be found first and
    // fail this.
    EXPECT_EQ(find(options, "COM40"), &options[5]);
}

TEST(PortDialogRules, OwnComStaysChoosableEvenWhenAnotherRowClaimsIt) {
    PortDialogComState s = realistic();
    // Written straight into the finished state, past the normalising step, so the names must
    // already be trimmed and upper case. COM20 now matches both the row's own rule and the used
    // rule, and the own rule has to win.
    s.used_com_ports.insert("COM20");
    s.used_com_labels["COM20"] = "используется: WT32-3";
    const std::vector<ComMenuOption> options = build_user_com_options(s);
    const ComMenuOption* own = find(options, "COM20");
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->enabled);
    EXPECT_EQ(own->note, "текущий внешний COM, пара COM20 <-> COM21");

    // Without a stored internal COM the pair text falls back to the peer.
    s.original_bridge_com.clear();
    // The options are a temporary here. It lives until the whole comparison is done, so reading
    // the note through the pointer is valid; keeping the pointer for a later statement would not
    // be.
    EXPECT_EQ(find(build_user_com_options(s), "COM20")->note,
              "текущий внешний COM, пара COM20 <-> COM21");
}

TEST(PortDialogRules, ProposalsOnAnEmptyMachine) {
    PortDialogComState s = make_port_dialog_com_state(Json::object(), Json::array());
    std::vector<ComMenuOption> options = build_user_com_options(s);
    // Eight is the limit on proposals, and it is asserted first because the loop indexes that far.
    // The pairs run from COM20 <-> COM21 to COM34 <-> COM35 at i = 7.
    ASSERT_EQ(options.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        const std::string user = format_com_number(20 + 2 * i);
        const std::string bridge = format_com_number(21 + 2 * i);
        EXPECT_EQ(options[i].value, user);
        EXPECT_TRUE(options[i].enabled);
        EXPECT_EQ(options[i].note, "свободный, будет создана пара " + user + " <-> " + bridge);
    }

    // COM21 present: the first proposal is COM22.
    s.available_com_ports = {"COM21"};
    options = build_user_com_options(s);
    // Index 1, because COM21 itself is listed first as a known port. COM20 is not proposed, since
    // its pair would need COM21 as the internal side.
    EXPECT_EQ(options[1].value, "COM22");

    // Every even number blocked: no proposals at all.
    s.available_com_ports.clear();
    // Blocking the odd numbers is enough, because a proposal needs both its even number and the
    // next one: 21 blocks COM20 and 255 blocks COM254. The names go into the used set, which
    // creates no entries, so the list ends up empty instead of full of disabled ports.
    for (int n = 21; n <= 255; n += 2) {
        s.used_com_ports.insert(format_com_number(n));
    }
    EXPECT_TRUE(build_user_com_options(s).empty());
}

TEST(PortDialogRules, RowsOwnComIsListedLastUnlessItIsAProposal) {
    struct Case {
        const char* user_com;
        const char* note;
        bool last;
    };
    // With no known ports the proposals are the even numbers COM20 to COM34. COM24 is the third of
    // them, so the row's own port needs no extra entry there; the other three are not among them
    // and are appended at the end.
    const Case cases[] = {
        {"COM7", "текущий порт", true},   // below 20
        {"COM25", "текущий порт", true},  // odd
        {"COM60", "текущий порт", true},  // even, beyond the proposals
        {"COM24", "свободный, будет создана пара COM24 <-> COM25", false},
    };
    for (const Case& c : cases) {
        const auto s = make_port_dialog_com_state(Json{{"user_com", c.user_com}}, Json::array(),
                                                  Json{{c.user_com, "Описание"}});
        const std::vector<ComMenuOption> options = build_user_com_options(s);
        const ComMenuOption* own = find(options, c.user_com);
        ASSERT_NE(own, nullptr) << c.user_com;
        EXPECT_EQ(own->note, c.note);
        EXPECT_TRUE(own->enabled);
        // Compares addresses: the entry found must be the last element itself, or must not be, as
        // the case says.
        EXPECT_EQ(own == &options.back(), c.last) << c.user_com;
        if (c.last) {
            // A label is the name, then " - " and the description if there is one, then the note
            // in brackets.
            EXPECT_EQ(own->label, std::string(c.user_com) + " - Описание (текущий порт)");
        }
    }
}

TEST(PortDialogRules, ValuesAreUniqueAndNeverEmptyOverRandomMachines) {
    // The fixed seed repeats the same machines from run to run with the same build. Another
    // compiler or standard library may draw others, as neither the distribution's algorithm nor
    // the order in which call arguments are evaluated is fixed by the language.
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        // Draws names in the raw form the state builder must clean: 0 gives a blank name, 5 gives
        // " com5". Thirty draws from 61 values often repeat, so duplicates are covered too.
        auto pick = [&](int count) {
            Json names = Json::array();
            for (int i = 0; i < count; ++i) {
                const int n = std::uniform_int_distribution<int>(0, 60)(rng);
                names.push_back(n == 0 ? std::string(" ") : " com" + std::to_string(n));
            }
            return names;
        };
        Json peers = Json::object();
        // The peers are not made consistent: a port may point to itself, to a blank name, or to
        // one that does not point back. The options must stay unique even then.
        for (const Json& name : pick(6)) {
            peers[name.get<std::string>()] = pick(1)[0];
        }
        // Null stands for absent descriptions and labels and is accepted, unlike a null port list.
        const auto s =
            make_port_dialog_com_state(Json{{"user_com", pick(1)[0]}, {"bridge_com", pick(1)[0]}},
                                       pick(30), nullptr, pick(10), nullptr, pick(5), peers);
        const std::vector<ComMenuOption> options = build_user_com_options(s);
        std::set<std::string> values;
        int proposals = 0;
        for (const ComMenuOption& option : options) {
            EXPECT_FALSE(option.value.empty());
            // insert reports false in second when the value is already there. One name can be
            // known, the row's own and a candidate for a proposal at once, and must still appear
            // once.
            EXPECT_TRUE(values.insert(option.value).second) << option.value;
            // Proposals are counted by the first word of their note. The note of a free existing
            // pair has a form of the same word further in, so a search anywhere in the text would
            // be looser than this test of the start.
            proposals += option.note.starts_with("свободный") ? 1 : 0;
        }
        EXPECT_LE(proposals, 8);
    }
}

TEST(PortDialogRules, InternalComFollowsTheUserCom) {
    const PortDialogComState s = realistic();
    // The user value is Json, not a string, so that null can be passed as well.
    struct Case {
        Json user;
        const char* bridge;
    };
    // For COM2 the next number is COM3, a known port, so the search starts at COM20; COM20 to
    // COM23 are known and COM24 is the first free name. An empty, malformed or null name gives no
    // internal COM at all, instead of a guess.
    const Case cases[] = {
        {" com20", "COM21"},  // the row's own pair comes back
        {"COM22", "COM23"},   // a free pair's peer
        {"COM30", "COM31"},   // next number
        {"COM2", "COM24"},    // COM3 is known: the first free name from COM20 upward
        {"COM255", "COM1"},   // no COM256: from COM1 upward
        {"", ""},
        {"COM 5", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recalculate_bridge_com(c.user, s), c.bridge) << c.user.dump();
    }
}

// The base that the cases change one or two fields of. It must pass as it stands, or a refusal
// would not be due to the change; COM30 and COM31 are therefore free on the realistic() machine.
// Numbers are given as text, with spaces and lower case in other fields to be cleaned.
Json good_fields() {
    return Json{{"name", " Стенд "},      {"enabled", true},    {"host", " 127.0.0.5 "},
                {"web_password", " pw "}, {"tcp_port", "4001"}, {"user_com", " com30"},
                {"bridge_com", "com31"},  {"baud", "9600.5"},   {"data_bits", "7"},
                {"parity", " e "},        {"stop_bits", "2"},   {"idle_timeout_sec", "0"}};
}

TEST(PortDialogRules, AcceptedFieldsAreReadAndNormalised) {
    const PortDialogCheck check = check_port_dialog_fields(good_fields(), realistic());
    // The result is dereferenced next, so a refusal must end the test here and print its text.
    ASSERT_TRUE(check.result) << check.error;
    // Name and host are trimmed, but the password keeps its spaces because they may belong to it.
    // COM names and parity are upper-cased, and "9600.5" loses its fraction.
    EXPECT_EQ(*check.result, (PortSettings{.name = "Стенд",
                                           .enabled = true,
                                           .host = "127.0.0.5",
                                           .web_password = " pw ",
                                           .tcp_port = 4001,
                                           .user_com = "COM30",
                                           .bridge_com = "COM31",
                                           .baud = 9600,
                                           .data_bits = 7,
                                           .parity = "E",
                                           .stop_bits = 2,
                                           .idle_timeout_sec = 0}));

    // The row's own unchanged pair passes although it exists on the machine.
    Json own = good_fields();
    // Both names are in the machine's port list, where another existing port such as COM3 is
    // refused. The empty password shows that this field is optional.
    own["user_com"] = "COM20";
    own["bridge_com"] = "COM21";
    own["web_password"] = "";
    EXPECT_TRUE(check_port_dialog_fields(own, realistic()).result);
}

TEST(PortDialogRules, ChecksRefuseInOrderWithTheirTexts) {
    // Each case adds the text it could not read and the closing quote, so an empty field gives
    // just the quote.
    const char* not_a_number = "expected floating-point number but got \"";
    // Names are counted in characters: 128 Cyrillic letters are 256 bytes and still fit.
    auto letters = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += "я";
        }
        return text;
    };
    struct Case {
        Json changes;
        std::string error;
    };
    // Many cases hold two faults at once, and the expected text shows which is found first. The
    // order is number reading, name, host, TCP port, external COM, parity: a blank name hides an
    // empty host, and COM3 hides the wrong parity X.
    const Case cases[] = {
        // Reading comes before any check, in form order.
        {{{"name", ""}, {"baud", "96 00"}}, std::string(not_a_number) + "96 00\""},
        {{{"tcp_port", ""}, {"baud", "x"}}, std::string(not_a_number) + "\""},
        {{{"idle_timeout_sec", "1e999"}}, "integer value too large to represent"},
        {{{"stop_bits", "nan"}}, std::string(not_a_number) + "nan\""},
        {{{"name", "   "}, {"host", ""}}, "Укажите название порта."},
        {{{"name", letters(129)}, {"host", ""}}, "Название порта длиннее 128 символов."},
        {{{"host", " \t"}, {"tcp_port", 0}}, "Укажите IP WT32."},
        {{{"tcp_port", "0"}}, "TCP порт должен быть в диапазоне 1...65535."},
        {{{"tcp_port", "65536"}, {"user_com", "x"}}, "TCP порт должен быть в диапазоне 1...65535."},
        {{{"user_com", "COM3"}, {"parity", "X"}},
         "COM3 уже существует в Windows, но не является пользовательской стороной com0com-пары. "
         "Физические COM-порты нельзя назначать как удаленный порт WT32."},
        {{{"user_com", "COM41"}}, "COM41 уже назначен другому устройству. Выберите другой COM."},
        {{{"user_com", "COM21"}, {"bridge_com", "COM22"}},
         "COM21 является внутренней стороной virtual COM-пары. Для внешней программы выберите "
         "COM20 или свободный COM."},
        {{{"user_com", "COM30"}, {"bridge_com", ""}},
         "Не удалось автоматически назначить внутренний COM. Укажите другой внешний COM."},
        {{{"user_com", "COM 30"}}, "COM для внешней программы должен быть указан в виде COM22."},
        {{{"parity", ""}}, "Parity должен быть N, E или O."},
        {{{"parity", "NO"}}, "Parity должен быть N, E или O."},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that changes do not carry over to the next.
        Json fields = good_fields();
        for (const auto& [key, value] : c.changes.items()) {
            fields[key] = value;
        }
        const PortDialogCheck check = check_port_dialog_fields(fields, realistic());
        // A refusal must leave the result empty as well as give its text.
        EXPECT_FALSE(check.result) << c.changes.dump();
        EXPECT_EQ(check.error, c.error) << c.changes.dump();
    }

    // Boundaries that pass, and a row with fewer keys than the form (missing ints are 0).
    for (const char* port : {"1", "65535", " 4001 ", "+4001", "4001.9"}) {
        Json fields = good_fields();
        fields["tcp_port"] = port;
        // Spaces around the number, a plus sign and a fraction are all accepted.
        EXPECT_TRUE(check_port_dialog_fields(fields, realistic()).result) << port;
    }
    Json longest = good_fields();
    // The limit applies after trimming: 130 characters are entered and 128 remain.
    longest["name"] = " " + letters(128) + " ";
    const PortDialogCheck named = check_port_dialog_fields(longest, realistic());
    ASSERT_TRUE(named.result) << named.error;
    EXPECT_EQ(named.result->name, letters(128));
    Json fewer = good_fields();
    fewer.erase("idle_timeout_sec");
    const PortDialogCheck check = check_port_dialog_fields(fewer, realistic());
    ASSERT_TRUE(check.result);
    // Zero passes because it is the lowest idle timeout allowed.
    EXPECT_EQ(check.result->idle_timeout_sec, 0);
}

// Line settings that no serial line or device takes are refused after every other check, the
// first in form order; the row's loaded values are judged by the same rule.
TEST(PortDialogRules, HostileLineSettingsAreRefusedWithTheirTexts) {
    const std::string baud_range = "Baud должен быть в диапазоне 1...4294967295.";
    const std::string bits_range = "Data bits должен быть в диапазоне 5...8.";
    const std::string stop_range = "Stop bits должен быть 1 или 2.";
    const std::string idle_range = "Idle timeout не может быть меньше 0.";
    struct Case {
        Json changes;
        std::string error;  // "" when the fields pass
    };
    // Fractions are cut before the range check, so "0.9" becomes 0 and is refused. 4294967296 is
    // one above the upper limit, and the lowest 64-bit number must be refused as out of range, not
    // wrap round to a valid baud. After parity the order is baud, data bits, stop bits, idle
    // timeout.
    const Case cases[] = {
        {{{"baud", -1}}, baud_range},
        {{{"baud", "0"}}, baud_range},
        {{{"baud", "0.9"}}, baud_range},
        {{{"baud", "4294967296"}}, baud_range},
        {{{"baud", "-9223372036854775808"}}, baud_range},
        {{{"data_bits", 99}}, bits_range},
        {{{"data_bits", 4}}, bits_range},
        {{{"data_bits", 9}}, bits_range},
        {{{"stop_bits", 0}}, stop_range},
        {{{"stop_bits", 3}}, stop_range},
        {{{"idle_timeout_sec", -1}}, idle_range},
        // The first in form order wins; a wrong parity comes before them all.
        {{{"idle_timeout_sec", -1}, {"data_bits", 0}, {"baud", 0}}, baud_range},
        {{{"stop_bits", 0}, {"data_bits", 0}}, bits_range},
        {{{"baud", 0}, {"parity", "X"}}, "Parity должен быть N, E или O."},
        // The edges that pass.
        {{{"baud", 1}, {"data_bits", 5}, {"stop_bits", 1}, {"idle_timeout_sec", 0}}, ""},
        {{{"baud", "4294967295"}, {"data_bits", 8}, {"stop_bits", 2}}, ""},
        {{{"idle_timeout_sec", "9223372036854775807"}}, ""},
    };
    for (const Case& c : cases) {
        Json fields = good_fields();
        for (const auto& [key, value] : c.changes.items()) {
            fields[key] = value;
        }
        const PortDialogCheck check = check_port_dialog_fields(fields, realistic());
        EXPECT_EQ(check.error, c.error) << c.changes.dump();
        // Result and error exclude each other: the result is there exactly when the error text is
        // empty.
        EXPECT_EQ(check.result.has_value(), c.error.empty()) << c.changes.dump();
    }
}

}  // namespace
}  // namespace portolan
