// The port record: one device row. A record made by default_port_config or
// normalize_port_config always holds all 17 keys with their types; its texts `name` and `host` are
// trimmed, `user_com`, `bridge_com` and `parity` trimmed and upper case. Nothing else (ranges,
// COM form, parity letter) is checked here: that is the port dialog's and the COM assignment
// check's business.
#pragma once

#include <cstdint>
#include <string>

#include "core/values.h"

namespace portolan {

// The 12 settings of a row that the port dialog shows and edits, members in key order. Their keys,
// defaults and value rules are in app/port_fields.h.
struct PortSettings {
    std::string name;
    bool enabled = false;
    std::string host;
    std::string web_password;
    std::int64_t tcp_port = 0;
    std::string user_com;
    std::string bridge_com;
    std::int64_t baud = 0;
    std::int64_t data_bits = 0;
    std::string parity;
    std::int64_t stop_bits = 0;
    std::int64_t idle_timeout_sec = 0;

    bool operator==(const PortSettings&) const = default;
};

// A device row: its id, the 12 settings and four switches. An edit replaces the settings part
// (`settings() = ...`) and keeps the rest.
struct PortConfig : PortSettings {
    std::string id;
    bool last_running = false;
    bool auto_start_bridge = false;
    bool auto_configure_wt32 = false;
    bool disable_wt32_on_stop = false;

    PortSettings& settings() noexcept { return *this; }
    const PortSettings& settings() const noexcept { return *this; }

    // The 17 keys as a JSON object in saved-file order: id, the settings, the four switches.
    Json to_json() const;
    bool operator==(const PortConfig&) const = default;
};

// 32 lowercase hexadecimal digits of a new random version-4 UUID.
std::string new_row_id();

// A new row at 1-based position `index`: a new id, the name "WT32-<index>", enabled, and the
// DEFAULT_CONFIG values for the rest.
PortConfig default_port_config(std::int64_t index = 1);

// Any stored value as a complete record (the reading of a row from a file, the clipboard or the
// port dialog). Never fails: a non-object gives a default record; each unusable value falls back
// to its default as the value rules say.
PortConfig normalize_port_config(const Json& raw, std::int64_t index = 1);

// Whether the bridge settings (the fields marked BRIDGE_SETTING) of two records are equal: a
// background result made for a copy of a row applies only while they are.
bool same_bridge_settings(const PortConfig& a, const PortConfig& b);

}  // namespace portolan
