// Program-wide constants and built-in defaults. Everything here is fixed while the program loads
// and never changes afterwards, so any thread reads it without locks; a reader that needs a
// modified record (DEFAULT_CONFIG) works on its own copy.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/values.h"

namespace portolan {

// Identity and version.
inline constexpr char APP_NAME[] = "Portolan";
inline constexpr char APP_VERSION[] = "0.2.7";
inline constexpr char APP_BUILD_DATE[] = "2026-10-14";

// Look of the windows. UI_THEME names the light theme of our themed widget layer (ui/tk).
inline constexpr char UI_THEME[] = "portolan-light";
inline constexpr char TABLE_STYLE[] = "Portolan.Treeview";
inline constexpr char TABLE_HEADER_BACKGROUND[] = "#e9ecef";
inline constexpr char TABLE_HEADER_ACTIVE_BACKGROUND[] = "#dee2e6";
inline constexpr char TABLE_HEADER_FOREGROUND[] = "#212529";
inline constexpr char PORT_GROUP_BOOTSTYLE[] = "primary";
inline constexpr char PORT_HINT_BOOTSTYLE[] = "info";

// Icon files, in a folder beside the executable.
inline constexpr char APP_ICON_DIR[] = "assets";
inline constexpr char APP_ICON_PNG_NAME[] = "portolan.png";
inline constexpr char APP_ICON_ICO_NAME[] = "portolan.ico";

// State texts of a row (a HealthRecord's `state`, shown in the device table).
inline constexpr char BUSY_STATE_TEXT[] = "Устройство занято";
inline constexpr char DUPLICATE_IP_STATE_TEXT[] = "Дублирующий IP";

// Serial port and bridge TCP tuning. Seconds are fractional, milliseconds whole.
inline constexpr std::uint32_t SERIAL_READ_INTERVAL_TIMEOUT_MS = 1;
inline constexpr std::uint32_t SERIAL_READ_TOTAL_TIMEOUT_MS = 1;
inline constexpr std::uint32_t MAXDWORD = 0xFFFFFFFFu;
inline constexpr double SERIAL_EMPTY_POLL_INTERVAL_SEC = 0.001;
inline constexpr double TCP_RECV_TIMEOUT_SEC = 0.25;
inline constexpr int TCP_KEEPALIVE_IDLE_MS = 5000;
inline constexpr int TCP_KEEPALIVE_INTERVAL_MS = 1000;
inline constexpr double STATUS_NOTIFY_INTERVAL_SEC = 0.1;

// Line-setting codes of the serial layer (these are the port's codes: odd 1, even 2; the device's
// parity codes in BRIDGE_PARITY_TO_TEXT are the other way round and never mixed with these).
inline constexpr std::uint32_t GENERIC_READ = 0x80000000u;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
inline constexpr std::uint32_t OPEN_EXISTING = 3;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr std::uint8_t NOPARITY = 0;
inline constexpr std::uint8_t ODDPARITY = 1;
inline constexpr std::uint8_t EVENPARITY = 2;
inline constexpr std::uint8_t ONESTOPBIT = 0;
inline constexpr std::uint8_t TWOSTOPBITS = 2;
inline constexpr std::uint32_t PURGE_RXCLEAR = 8;
inline constexpr std::uint32_t PURGE_TXCLEAR = 4;

// Command identifiers of the tray icon's popup menu.
inline constexpr int TRAY_CMD_RESTORE = 1001;
inline constexpr int TRAY_CMD_EXIT = 1002;

// The COM-pair chooser proposes at most this many pairs that do not exist yet.
inline constexpr int FUTURE_COM_PAIR_SUGGESTIONS = 8;

// The "format" value of a copied row on the clipboard.
inline constexpr char CLIPBOARD_PORT_FORMAT[] = "PORTOLAN_PORT_V1";

// Environment variable that sets the web password of new rows (the built-in password applies
// when it is absent). Read once, when the program loads.
inline constexpr char DEFAULT_WEB_PASSWORD_ENV[] = "PORTOLAN_DEFAULT_WEB_PASSWORD";

// The built-in default configuration: the single-port layout with its defaults, 15 keys in order
// host, web_password, tcp_port, user_com, bridge_com, baud, data_bits, parity, stop_bits,
// idle_timeout_sec, last_running, auto_start_bridge, auto_configure_wt32, disable_wt32_on_stop,
// setupc_path. The default host is the loopback address, so a fresh install never talks to a
// network device nobody configured. Do not read it from another static initializer.
extern const Json DEFAULT_CONFIG;

// The 16 keys of a port record other than `id`, in record order.
inline constexpr std::array<const char*, 16> PORT_KEYS = {"name",
                                                          "enabled",
                                                          "host",
                                                          "web_password",
                                                          "tcp_port",
                                                          "user_com",
                                                          "bridge_com",
                                                          "baud",
                                                          "data_bits",
                                                          "parity",
                                                          "stop_bits",
                                                          "idle_timeout_sec",
                                                          "last_running",
                                                          "auto_start_bridge",
                                                          "auto_configure_wt32",
                                                          "disable_wt32_on_stop"};

// The keys that make up a row's bridge settings: a background result made for a copy of a row
// applies only while these are unchanged.
inline constexpr std::array<const char*, 11> BRIDGE_SETTING_KEYS = {
    "enabled", "host",      "web_password", "tcp_port",  "user_com",        "bridge_com",
    "baud",    "data_bits", "parity",       "stop_bits", "idle_timeout_sec"};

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
