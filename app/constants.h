// Program-wide constants and built-in defaults. Everything here is fixed while the program loads
// and never changes afterwards, so any thread reads it without locks; a reader that needs a
// modified record (DEFAULT_CONFIG) works on its own copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/values.h"

namespace portolan {

// Identity and version.
inline constexpr char APP_NAME[] = "Portolan";
inline constexpr char APP_VERSION[] = "0.2.7";
inline constexpr char APP_BUILD_DATE[] = "2026-10-14";

// Icon files, in a folder beside the executable.
inline constexpr char APP_ICON_DIR[] = "assets";
inline constexpr char APP_ICON_PNG_NAME[] = "portolan.png";
inline constexpr char APP_ICON_ICO_NAME[] = "portolan.ico";

// State texts of a row (a HealthRecord's `state`, shown in the device table).
inline constexpr char BUSY_STATE_TEXT[] = "Устройство занято";
inline constexpr char DUPLICATE_IP_STATE_TEXT[] = "Дублирующий IP";
inline constexpr char INVALID_SETTINGS_STATE_TEXT[] = "Неверные настройки";

// The COM-pair chooser proposes at most this many pairs that do not exist yet.
inline constexpr int FUTURE_COM_PAIR_SUGGESTIONS = 8;

// The longest config.json or settings file that is read; a table of hundreds of rows stays far
// below it.
inline constexpr std::size_t SETTINGS_JSON_MAX_BYTES = 8 * 1024 * 1024;

// The longest clipboard text taken as a copied row; the text of one row is a few hundred bytes.
inline constexpr std::size_t CLIPBOARD_TEXT_MAX_BYTES = 64 * 1024;

// The longest row name the port dialog, an import and a paste accept. A longer name from an older
// file is kept, and cut to this length where it is shown.
inline constexpr std::size_t PORT_NAME_MAX_CHARS = 128;

// Every line of the event log is cut to this many characters: the log panel takes a line of
// hundreds of thousands of characters only at a cost of seconds per line.
inline constexpr std::size_t LOG_LINE_MAX_CHARS = 2000;

// The "format" value of a copied row on the clipboard.
inline constexpr char CLIPBOARD_PORT_FORMAT[] = "PORTOLAN_PORT_V1";

// Environment variable that sets the web password of new rows (the built-in password applies
// when it is absent). Read once, when the program loads.
inline constexpr char DEFAULT_WEB_PASSWORD_ENV[] = "PORTOLAN_DEFAULT_WEB_PASSWORD";

// The built-in default configuration: the single-port layout with its defaults, 15 keys in order:
// the port record's fields marked SINGLE_LAYOUT in app/port_fields.h (host ...
// disable_wt32_on_stop) with their defaults, then setupc_path. Do not read it from another static
// initializer.
extern const Json DEFAULT_CONFIG;

// The device's parity code (the integer or the text of the same digit) to a row's parity letter.
struct BridgeParityEntry {
    std::int64_t number;
    std::string_view text;
    std::string_view letter;
};
inline constexpr std::array<BridgeParityEntry, 3> BRIDGE_PARITY_TO_TEXT = {{
    {0, "0", "N"},
    {1, "1", "E"},
    {2, "2", "O"},
}};

// Device bridge modes that count as the transparent COM mode (lower case; order has no meaning).
inline constexpr std::array<std::string_view, 3> BRIDGE_ALLOWED_MODES = {
    "transparent_com", "rs485_bridge", "portolan"};

}  // namespace portolan
