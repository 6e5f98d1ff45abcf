// The settings file and the clipboard text: byte-exact writing, and reading any text offered.
#include <gtest/gtest.h>

#include "app/constants.h"
#include "app/port_record.h"
#include "control/main/table/settings_file.h"
#include "core/errors.h"

namespace portolan {
namespace {

// A row made to stress the writers: its name holds a quote, a backslash and Cyrillic, and its
// password is not ASCII. The fields left alone come from default_port_config(1), so the 4001,
// COM20/COM21 and 9600 in the expected texts below change if those defaults do.
PortConfig sample_row() {
    PortConfig row = default_port_config(1);
    // Fixed, so that the exact texts below can spell the id out.
    row.id = std::string(32, 'a');
    row.name = "Пресс \"1\"\\";
    row.host = "127.0.0.2";
    row.web_password = "секрет";
    return row;
}

TEST(ClipboardText, OneLineInKeyOrderWithoutPassword) {
    const std::string expected =
        "{\"format\": \"PORTOLAN_PORT_V1\", \"port\": {\"id\": \"" + std::string(32, 'a') +
        "\", \"name\": \"Пресс \\\"1\\\"\\\\\", \"enabled\": true, \"host\": \"127.0.0.2\", "
        "\"tcp_port\": 4001, \"user_com\": \"COM20\", \"bridge_com\": \"COM21\", \"baud\": 9600, "
        "\"data_bits\": 8, \"parity\": \"N\", \"stop_bits\": 1, \"idle_timeout_sec\": 300, "
        "\"last_running\": false, \"auto_start_bridge\": false, \"auto_configure_wt32\": false, "
        "\"disable_wt32_on_stop\": false}}";
    const std::string text = clipboard_port_text(sample_row());
    EXPECT_EQ(text, expected);
    // Read back, the row is the same but for the password, which never travels this way.
    const auto port = read_clipboard_port_payload(text);
    // ASSERT, not EXPECT: the lines below dereference the optional.
    ASSERT_TRUE(port);
    EXPECT_FALSE(port->contains("web_password"));
    // The password is missing from the payload, so it is put back by hand. The whole-row
    // comparison then covers every other field.
    PortConfig back = normalize_port_config(*port, 1);
    back.web_password = sample_row().web_password;
    EXPECT_EQ(back, sample_row());
}

TEST(ClipboardReader, AcceptsOnlyTheTaggedObject) {
    // Nearly every entry breaks one rule: not JSON, not an object at the top, the tag missing,
    // different, in the wrong case or inside an array, port missing or not an object, text after
    // the end.
    const char* refused[] = {
        "",
        "WT32-1 127.0.0.2",
        "[1, 2]",
        "\"PORTOLAN_PORT_V1\"",
        R"({"port": {}})",
        R"({"format": "PORTOLAN_SETTINGS", "port": {}})",
        R"({"format": "portolan_port_v1", "port": {}})",
        R"({"format": ["PORTOLAN_PORT_V1"], "port": {}})",
        R"({"format": "PORTOLAN_PORT_V1"})",
        R"({"format": "PORTOLAN_PORT_V1", "port": [1]})",
        R"({"format": "PORTOLAN_PORT_V1", "port": "x"})",
        R"({"format": "PORTOLAN_PORT_V1", "port": {}} trailing)",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(read_clipboard_port_payload(text)) << text;
    }
    // Unknown keys do no harm, and a password found in the text is handed on: it is the writer
    // that leaves it out, not the reader.
    const auto port = read_clipboard_port_payload(
        R"({"x": 1, "format": "PORTOLAN_PORT_V1", "port": {"host": "127.0.0.9", "web_password": "p"}})");
    ASSERT_TRUE(port);
    EXPECT_EQ((*port)["web_password"], "p");
}

// Another program's clipboard can hold anything: a text nested far deeper than any payload, open
// or closed (the closed one parses, and only a later copy of the value would overflow the stack),
// or a payload padded beyond the size of any copied row.
TEST(ClipboardReader, HostileTextsAreRefused) {
    // Leaves two objects open, the outer one and port, so each '[' added counts from level three:
    // 62 brackets make 64 levels, 63 make 65.
    const std::string lead = R"({"format":"PORTOLAN_PORT_V1","port":{"name":)";
    // Valid JSON only two levels deep, so nothing but its length, over 71680 bytes, can get it
    // refused.
    const std::string padded =
        R"({"format":"PORTOLAN_PORT_V1","port":{"name":"a")" + std::string(70 * 1024, ' ') + "}}";
    const std::string refused[] = {
        lead + std::string(100000, '['),
        lead + std::string(100000, '[') + std::string(100000, ']') + "}}",
        lead + std::string(200, '[') + std::string(200, ']') + "}}",
        // 65 levels with the two of the payload itself, one past the reader's limit.
        lead + std::string(63, '[') + std::string(63, ']') + "}}",
        lead + std::string(63, '[') + "1" + std::string(63, ']') + "}}",
        padded,
    };
    for (const std::string& text : refused) {
        // Cut to 80 bytes, or a failure would print up to 200000 brackets.
        EXPECT_FALSE(read_clipboard_port_payload(text)) << text.substr(0, 80);
    }
    const std::string shallow = lead + std::string(30, '[') + std::string(30, ']') + "}}";
    EXPECT_TRUE(read_clipboard_port_payload(shallow));
    // 64 levels, the limit itself.
    EXPECT_TRUE(
        read_clipboard_port_payload(lead + std::string(62, '[') + std::string(62, ']') + "}}"));
    // A number inside the innermost array adds no level: still 64.
    EXPECT_TRUE(read_clipboard_port_payload(lead + std::string(62, '[') + "1" +
                                            std::string(62, ']') + "}}"));
}

// The same for a settings file: refused with the reader's words, never a crash.
TEST(SettingsFile, HostileTextsAreRefusedWithAMessage) {
    // The opening object and its ports array are two levels here too, so 63 more brackets make 65.
    // In the unclosed texts the depth must be reported, not the missing end. The last text is flat
    // and well formed, but its two brackets bring it to two bytes over the limit.
    const struct {
        std::string text;
        std::string words;
    } cases[] = {
        {R"({"ports": [)" + std::string(100000, '['), "nested deeper than 64 levels"},
        {R"({"ports": [)" + std::string(100000, '[') + std::string(100000, ']') + "]}",
         "nested deeper than 64 levels"},
        // One level past the limit, open and closed.
        {R"({"ports": [)" + std::string(63, '['), "nested deeper than 64 levels"},
        {R"({"ports": [)" + std::string(63, '[') + std::string(63, ']') + "]}",
         "nested deeper than 64 levels"},
        {"[" + std::string(SETTINGS_JSON_MAX_BYTES, ' ') + "]", "longer than 8388608 bytes"},
    };
    for (const auto& c : cases) {
        try {
            (void)read_settings_file(c.text);
            // Without this a text that was read would pass the test silently, since the check on
            // the words runs only in the handler.
            ADD_FAILURE() << "read " << c.text.substr(0, 40);
        } catch (const Json::parse_error& e) {
            // Both limits must surface as Json::parse_error; an exception of another type leaves
            // the loop and fails the test.
            EXPECT_NE(format_exception(e).find(c.words), std::string::npos) << e.what();
        }
    }
    // The limit itself reads.
    EXPECT_NO_THROW((void)read_settings_file(R"({"ports": [)" + std::string(62, '[') +
                                             std::string(62, ']') + "]}"));
}

// A name longer than any the dialog takes is refused in an import (the message names the row,
// its name cut) and by the dialog's own check, which the paste uses too.
TEST(SettingsFile, HostileLongNamesAreRefusedNamingTheRow) {
    PortConfig row = sample_row();
    row.user_com = "COM30";
    row.bridge_com = "COM31";
    // Exactly the limit is still accepted. The letters are ASCII, so bytes and characters count
    // the same here.
    row.name = std::string(PORT_NAME_MAX_CHARS, 'x');
    EXPECT_NO_THROW(check_imported_rows({row}));
    row.name = std::string(100000, 'x');
    try {
        check_imported_rows({row});
        ADD_FAILURE() << "a long name was taken";
    } catch (const ValueError& e) {
        // The row is named by its place, counted from 1, and its name is cut to the limit with
        // "..." after it, so 100000 letters never reach the message.
        EXPECT_EQ(e.message(), "Устройство 1 (" + std::string(PORT_NAME_MAX_CHARS, 'x') +
                                   "...): Название порта длиннее 128 символов.");
    }
}

// Pins CRLF line ends, two spaces per level, no line end after the last brace, and keys in the
// order they were inserted. Unlike the clipboard text, the export carries the password.
TEST(SettingsFile, ExportTextIsByteExact) {
    PortConfig row = sample_row();
    Json payload = Json::object();
    payload["format"] = "PORTOLAN_SETTINGS";
    payload["version"] = 1;
    payload["setupc_path"] = "C:\\Program Files\\com0com\\setupc.exe";
    payload["ports"] = Json::array({row.to_json()});
    const std::string text = settings_file_text(payload);
    const std::string expected =
        "{\r\n  \"format\": \"PORTOLAN_SETTINGS\",\r\n  \"version\": 1,\r\n"
        "  \"setupc_path\": \"C:\\\\Program Files\\\\com0com\\\\setupc.exe\",\r\n"
        "  \"ports\": [\r\n    {\r\n      \"id\": \"" +
        std::string(32, 'a') +
        "\",\r\n      \"name\": \"Пресс \\\"1\\\"\\\\\",\r\n      \"enabled\": true,\r\n"
        "      \"host\": \"127.0.0.2\",\r\n      \"web_password\": \"секрет\",\r\n"
        "      \"tcp_port\": 4001,\r\n      \"user_com\": \"COM20\",\r\n"
        "      \"bridge_com\": \"COM21\",\r\n      \"baud\": 9600,\r\n      \"data_bits\": 8,\r\n"
        "      \"parity\": \"N\",\r\n      \"stop_bits\": 1,\r\n      \"idle_timeout_sec\": "
        "300,\r\n"
        "      \"last_running\": false,\r\n      \"auto_start_bridge\": false,\r\n"
        "      \"auto_configure_wt32\": false,\r\n      \"disable_wt32_on_stop\": false\r\n"
        "    }\r\n  ]\r\n}";
    EXPECT_EQ(text, expected);

    // An empty list stays on one line as []. Assigning to a key that exists keeps its place, so
    // ports is still last.
    payload["ports"] = Json::array();
    EXPECT_EQ(settings_file_text(payload),
              "{\r\n  \"format\": \"PORTOLAN_SETTINGS\",\r\n  \"version\": 1,\r\n"
              "  \"setupc_path\": \"C:\\\\Program Files\\\\com0com\\\\setupc.exe\",\r\n"
              "  \"ports\": []\r\n}");
}

TEST(SettingsFile, ReaderSkipsTheByteOrderMarkAndRefusesOtherText) {
    EXPECT_EQ(read_settings_file("\xEF\xBB\xBF[1]"), Json::array({1}));
    // The reader does not judge the shape: an empty object passes here and is refused later by
    // normalize_imported_settings.
    EXPECT_EQ(read_settings_file("{}"), Json::object());
    // The byte FF cannot occur in UTF-8, so this is refused as bad text although the brackets and
    // quotes are in order.
    EXPECT_THROW(read_settings_file("[\"\xFF\"]"), ValueError);
    EXPECT_ANY_THROW(read_settings_file("{"));
    EXPECT_ANY_THROW(read_settings_file(""));
    EXPECT_ANY_THROW(read_settings_file("\xEF\xBB\xBF\xEF\xBB\xBF[1]"));  // one mark, not two
}

// Gives the refusal's message, or an empty string when the settings are accepted. Only ValueError
// is caught; anything else fails the calling test.
std::string refusal(const Json& raw) {
    try {
        normalize_imported_settings(raw, "/cur/setupc.exe");
    } catch (const ValueError& e) {
        return e.message();
    }
    return "";
}

TEST(SettingsFile, NormalizationRefusals) {
    const std::string not_object = "Файл настроек должен содержать JSON-объект или список портов.";
    const std::string no_rows = "В файле настроек нет списка портов.";
    // The clash cases show that COM names are trimmed and put in upper case before they are
    // compared (" com7" meets "COM7"), and that a row whose two ports are the same clashes with
    // itself, hence "A и A".
    const struct {
        const char* json;
        std::string text;
    } cases[] = {
        {"\"x\"", not_object},
        {"3", not_object},
        {"true", not_object},
        {"false", not_object},
        {"null", not_object},
        {"[]", no_rows},
        {"{}", no_rows},
        {R"({"ports": []})", no_rows},
        {R"({"ports": {}})", no_rows},
        {R"({"ports": "x"})", no_rows},
        // Two non-objects become default rows on the default pair.
        {"[1, \"x\"]", "COM20 повторяется в настройках устройств: WT32-1 и WT32-2."},
        {R"([{"name": "A", "user_com": " com7", "bridge_com": "COM8"},
             {"name": "B", "user_com": "COM7", "bridge_com": "COM9"}])",
         "COM7 повторяется в настройках устройств: A и B."},
        {R"([{"name": "A", "user_com": "COM7", "bridge_com": "com7"}])",
         "COM7 повторяется в настройках устройств: A и A."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(Json::parse(c.json)), c.text) << c.json;
    }
}

TEST(SettingsFile, NormalizationTakesRowsPathAndRenewsIds) {
    const std::string a(32, 'a');
    // The first row names no ports and gets the default pair; the others bring their own, or the
    // file would be refused for a repeated COM. The foreign format, the version 2 and the junk key
    // must not stop the import.
    Json file = {
        {"format", "OTHER"},
        {"version", 2},
        {"ports",
         Json::array(
             {{{"id", a}, {"name", "A"}},
              {{"id", a},
               {"name", "B"},
               {"user_com", "COM30"},
               {"bridge_com", "COM31"},
               {"junk", 1}},
              {{"id", ""}, {"name", "C"}, {"user_com", "COM32"}, {"bridge_com", "COM33"}}})}};
    ImportedSettings s = normalize_imported_settings(file, "/cur/setupc.exe");
    ASSERT_EQ(s.ports.size(), 3u);
    // The first holder of an id keeps it; the repeated one and the empty one each get a new id.
    EXPECT_EQ(s.ports[0].id, a);
    EXPECT_NE(s.ports[1].id, a);
    EXPECT_EQ(s.ports[1].id.size(), 32u);
    EXPECT_FALSE(s.ports[2].id.empty());
    EXPECT_NE(s.ports[2].id, s.ports[1].id);
    EXPECT_EQ(s.setupc_path, "/cur/setupc.exe");  // missing: the current one stays

    // Only a missing key keeps the current path. A key that is present but null, empty, 0, false
    // or [] clears it, and the number 5 becomes the text "5".
    const struct {
        Json given;
        Json expected;
    } paths[] = {{nullptr, ""},
                 {"", ""},
                 {0, ""},
                 {false, ""},
                 {Json::array(), ""},
                 {"/x/setupc.exe", "/x/setupc.exe"},
                 {5, "5"}};
    for (const auto& p : paths) {
        file["setupc_path"] = p.given;
        EXPECT_EQ(normalize_imported_settings(file, "/cur").setupc_path, p.expected) << p.given;
    }
    // A bare array keeps the current path.
    EXPECT_EQ(normalize_imported_settings(file["ports"], "/cur").setupc_path, "/cur");
}

TEST(SettingsFile, ImportedRowsPassTheDialogChecks) {
    // The value is set in the JSON and goes through normalize_port_config, as an imported one
    // would. The cases below thus also show that normalization lets a port of 0 or 70000 through
    // to the check instead of replacing it.
    auto row = [](const char* key, Json value) {
        PortConfig p = default_port_config(1);
        p.name = "Печь";
        Json j = p.to_json();
        j[key] = std::move(value);
        return normalize_port_config(j, 1);
    };
    // The baseline: an unchanged row passes, so each refusal below is due to the one field
    // changed.
    EXPECT_NO_THROW(check_imported_rows({row("name", "Печь")}));
    const struct {
        PortConfig port;
        std::string text;
    } cases[] = {
        {row("tcp_port", 0), "Устройство 1 (Печь): TCP порт должен быть в диапазоне 1...65535."},
        {row("tcp_port", 70000),
         "Устройство 1 (Печь): TCP порт должен быть в диапазоне 1...65535."},
        {row("host", "  "), "Устройство 1 (Печь): Укажите IP WT32."},
        {row("parity", "X"), "Устройство 1 (Печь): Parity должен быть N, E или O."},
        {row("user_com", "ttyS0"),
         "Устройство 1 (Печь): COM для внешней программы должен быть указан в виде COM22."},
    };
    for (const auto& c : cases) {
        // A valid first row on its own COM pair, so the refusal must come from the second row and
        // its number must be 2.
        PortConfig good = default_port_config(1);
        good.user_com = "COM40";
        good.bridge_com = "COM41";
        try {
            check_imported_rows({good, c.port});
            ADD_FAILURE() << c.text;
        } catch (const ValueError& e) {
            // The texts in the table say row 1. Only the first '1' is replaced, the one after
            // "Устройство", so the range "1...65535" stays as it is.
            std::string expected = c.text;
            expected.replace(expected.find('1'), 1, "2");  // the second row of the file
            EXPECT_EQ(e.message(), expected);
        }
    }
}

}  // namespace
}  // namespace portolan
