// The bridge status rules: every example of the rules as a table.
#include <gtest/gtest.h>

#include "device/bridge_rules.h"
#include "tests/device/error_of.h"

namespace portolan {
namespace {

using test::error_of;

// Fixes every field except baud and parity. The JSON in ConfigAndRuntimeFindings repeats these
// values (8, 1, 4001, 300), so changing one here adds a finding there.
PortConfig row_of(std::int64_t baud, const char* parity) {
    PortConfig row;
    row.baud = baud;
    row.data_bits = 8;
    row.parity = parity;
    row.stop_bits = 1;
    row.tcp_port = 4001;
    row.idle_timeout_sec = 300;
    return row;
}

const std::string kDisabled =
    "Прозрачный RS485 COM выключен на WT32; включите этот режим в web-интерфейсе.";

// An empty expected string means no finding. `enabled` is judged by truth: missing, null, 0, ""
// and [] are off, while the non-empty texts "0" and "false" are on. The mode is compared without
// outer blanks and case, so " Transparent_COM " passes, yet a refused ' Gateway ' is quoted with
// its blanks. A wrong mode is reported ahead of a false `enabled`, as the modbus_gateway row
// shows.
TEST(BridgeRules, ModeFinding) {
    const std::pair<const char*, std::string> cases[] = {
        {R"({"enabled": true})", ""},
        {R"({"enabled": true, "mode": " Transparent_COM "})", ""},
        {R"({"enabled": true, "mode": "RS485_BRIDGE"})", ""},
        {R"({"enabled": 1, "mode": "portolan"})", ""},
        {R"({"enabled": true, "mode": ""})", ""},
        {R"({"enabled": false, "mode": "modbus_gateway"})",
         "WT32 сейчас в режиме 'modbus_gateway'; выберите 'Прозрачный COM' в web-интерфейсе."},
        {R"({"enabled": true, "mode": " Gateway "})",
         "WT32 сейчас в режиме ' Gateway '; выберите 'Прозрачный COM' в web-интерфейсе."},
        {R"({})", kDisabled},
        {R"({"enabled": null})", kDisabled},
        {R"({"enabled": 0})", kDisabled},
        {R"({"enabled": ""})", kDisabled},
        {R"({"enabled": []})", kDisabled},
        {R"({"enabled": "0"})", ""},
        {R"({"enabled": "false"})", ""},
        // A mode that is no text is named in its JSON form; a false one is no mode at all.
        {R"({"enabled": true, "mode": true})",
         "WT32 сейчас в режиме 'true'; выберите 'Прозрачный COM' в web-интерфейсе."},
        {R"({"enabled": true, "mode": false})", ""},
        {R"({"enabled": true, "mode": 2.0})",
         "WT32 сейчас в режиме '2.0'; выберите 'Прозрачный COM' в web-интерфейсе."},
        {R"({"enabled": true, "mode": ["a", {"b": null}]})",
         "WT32 сейчас в режиме '[\"a\", {\"b\": null}]'; выберите 'Прозрачный COM' в "
         "web-интерфейсе."},
        // Device text in a finding is cut and kept on one line.
        {R"({"enabled": true, "mode": "bad\nmode"})",
         "WT32 сейчас в режиме 'bad mode'; выберите 'Прозрачный COM' в web-интерфейсе."},
    };
    for (const auto& [status, expected] : cases) {
        EXPECT_EQ(bridge_status_mode_problem(Json::parse(status)), expected) << status;
    }
}

// `client_connected` decides by truth, so the text "false" means busy, and an address without it
// yields no finding. The address just picks the wording: it is trimmed, true and 7 are written as
// text, and a missing, null, blank or false one gives the general sentence.
TEST(BridgeRules, BusyFinding) {
    const std::pair<const char*, std::string> cases[] = {
        {R"({"client_connected": true, "client_ip": " 127.0.3.9 "})",
         "Устройство занято: уже подключен клиент 127.0.3.9."},
        {R"({"client_connected": true})", "Устройство занято: уже подключен другой Portolan."},
        {R"({"client_connected": true, "client_ip": null})",
         "Устройство занято: уже подключен другой Portolan."},
        {R"({"client_connected": true, "client_ip": "  "})",
         "Устройство занято: уже подключен другой Portolan."},
        {R"({"client_connected": "false"})", "Устройство занято: уже подключен другой Portolan."},
        {R"({"client_ip": "127.0.3.9"})", ""},
        {R"({"client_connected": false, "client_ip": "127.0.3.9"})", ""},
        {R"({"client_connected": 0})", ""},
        {R"({"client_connected": true, "client_ip": true})",
         "Устройство занято: уже подключен клиент true."},
        {R"({"client_connected": true, "client_ip": false})",
         "Устройство занято: уже подключен другой Portolan."},
        {R"({"client_connected": true, "client_ip": 7})",
         "Устройство занято: уже подключен клиент 7."},
    };
    for (const auto& [status, expected] : cases) {
        EXPECT_EQ(bridge_busy_problem(Json::parse(status)), expected) << status;
    }
    // The address is cut to 300 characters and marked with three dots; the fourth dot expected
    // below is the sentence's own full stop.
    const std::string long_ip(1000, '1');
    EXPECT_EQ(bridge_busy_problem(Json{{"client_connected", true}, {"client_ip", long_ip}}),
              "Устройство занято: уже подключен клиент " + long_ip.substr(0, 300) + "....");
}

TEST(BridgeRules, IntegerAndParityReading) {
    // Numbers lose their fraction toward zero (-2.5 gives -2). Text must be a whole decimal
    // number, with outer blanks and a sign allowed, so "9600.0" and "0x10" read as 0 instead of
    // failing.
    const std::pair<const char*, std::int64_t> ints[] = {
        {R"("9600")", 9600}, {R"(" 9600 ")", 9600}, {R"("+8")", 8},   {"9600.9", 9600},
        {"-2.5", -2},        {R"("9600.0")", 0},    {R"("0x10")", 0}, {R"("")", 0},
        {"true", 1},         {"null", 0},           {"[1]", 0},
    };
    for (const auto& [value, expected] : ints) {
        const Json status = {{"baud", Json::parse(value)}};
        EXPECT_EQ(_status_int(status, "baud"), expected) << value;
    }
    EXPECT_EQ(_status_int(Json::object(), "baud"), 0);
    EXPECT_EQ(_status_int(Json::object(), "baud", 7), 7);
    // The five numbers differ from one another, so a name mapped to the wrong field can't pass by
    // chance.
    PortConfig row = row_of(9600, "N");
    row.data_bits = 7;
    row.stop_bits = 2;
    row.tcp_port = 4002;
    row.idle_timeout_sec = 60;
    EXPECT_EQ(_cfg_int(row, "baud"), 9600);
    EXPECT_EQ(_cfg_int(row, "data_bits"), 7);
    EXPECT_EQ(_cfg_int(row, "stop_bits"), 2);
    EXPECT_EQ(_cfg_int(row, "tcp_port"), 4002);
    EXPECT_EQ(_cfg_int(row, "idle_timeout_sec"), 60);
    // `parity` holds text, so asking for it as a number returns the fallback.
    EXPECT_EQ(_cfg_int(row, "parity", 5), 5);

    // 1 and 2 stand for E and O, and true counts as 1. Letters match in either case, but text
    // isn't trimmed: "2" gives O while " 2" falls to N, as do unknown values such as 3 and "even".
    const std::pair<const char*, std::string> parities[] = {
        {R"("e")", "E"},    {"2", "O"},    {R"("2")", "O"},  {R"(" 2")", "N"},
        {R"("even")", "N"}, {"true", "E"}, {"1.0", "E"},     {"false", "N"},
        {"3", "N"},         {"null", "N"}, {R"(" E")", "N"}, {R"("o")", "O"},
    };
    for (const auto& [value, expected] : parities) {
        EXPECT_EQ(_status_parity_text(Json{{"parity", Json::parse(value)}}), expected) << value;
    }
    EXPECT_EQ(_status_parity_text(Json::object()), "N");
    // rfind from position 0 matches just at the start, so this pins the error kind and leaves the
    // wording free.
    EXPECT_EQ(error_of([] {
                  _status_parity_text(Json{{"parity", Json::array()}});
              }).rfind("ValueError: ", 0),
              0u);
}

TEST(BridgeRules, ConfigAndRuntimeFindings) {
    const PortConfig row = row_of(9600, "E");
    const Json differing = Json::parse(
        R"({"mode": "transparent_com", "enabled": true, "baud": 19200, "data_bits": 8,
            "parity": 2, "stop_bits": 1, "tcp_port": 4001, "idle_timeout_sec": 300})");
    const auto findings = bridge_config_mismatches(differing, row);
    // The order counts too: numeric findings come first and parity last.
    EXPECT_EQ(findings, (std::vector<std::string>{"Baud: WT32=19200, локально=9600",
                                                  "Parity: WT32=O, локально=E"}));
    EXPECT_EQ(bridge_mismatch_text(findings),
              "Baud: WT32=19200, локально=9600; Parity: WT32=O, локально=E");

    // A disabled bridge doesn't stop the comparison; missing numbers read as 0 and a missing
    // parity as N.
    EXPECT_EQ(bridge_config_mismatches(Json::object(), row),
              (std::vector<std::string>{
                  kDisabled, "Baud: WT32=0, локально=9600", "Data bits: WT32=0, локально=8",
                  "Stop bits: WT32=0, локально=1", "TCP port: WT32=0, локально=4001",
                  "Idle timeout: WT32=0, локально=300", "Parity: WT32=N, локально=E"}));
    EXPECT_EQ(bridge_runtime_mismatches(Json::object()),
              (std::vector<std::string>{"TCP-сервер WT32 не слушает порт", "UART WT32 не готов"}));
    // "0" is non-empty text and so counts as true, which leaves the UART finding alone.
    EXPECT_EQ(bridge_runtime_mismatches(Json{{"listening", "0"}, {"uart_ready", 0}}),
              (std::vector<std::string>{"UART WT32 не готов"}));

    // The text "9600" equals the number 9600, and a lower-case parity on either side is raised
    // before comparing.
    Json same = differing;
    same["baud"] = "9600";
    same["parity"] = "e";
    EXPECT_TRUE(bridge_config_mismatches(same, row_of(9600, "e")).empty());
    // An unknown local parity is shown as it stands, not turned into N as on the device side.
    EXPECT_EQ(bridge_config_mismatches(same, row_of(9600, "X")),
              (std::vector<std::string>{"Parity: WT32=E, локально=X"}));
    EXPECT_EQ(bridge_mismatch_text({}), "");
    EXPECT_EQ(bridge_mismatch_text({kDisabled, "x"}), kDisabled + "; x");
}

TEST(BridgeRules, StatusThatIsNoObjectFails) {
    const PortConfig row = row_of(9600, "N");
    // These are valid JSON, so parsing succeeds outside error_of and the failure comes from the
    // rule under test.
    for (const char* status : {"[]", "5", R"("text")"}) {
        const Json value = Json::parse(status);
        EXPECT_EQ(error_of([&] { bridge_status_mode_problem(value); }),
                  "RuntimeError: WT32 bridge status must be an object");
        // The remaining checks just have to throw; the exact text is fixed for the mode check
        // alone.
        EXPECT_NE(error_of([&] { bridge_busy_problem(value); }), "");
        EXPECT_NE(error_of([&] { bridge_config_mismatches(value, row); }), "");
        EXPECT_NE(error_of([&] { bridge_runtime_mismatches(value); }), "");
    }
}

}  // namespace
}  // namespace portolan
