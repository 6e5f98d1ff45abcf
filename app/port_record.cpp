#include "app/port_record.h"

#include <array>
#include <random>
#include <tuple>

#include "app/constants.h"

namespace portolan {

Json PortConfig::to_json() const {
    Json out = Json::object();
    out["id"] = id;
    for_each_port_setting(settings(),
                          [&](const char* key, const auto& value) { out[key] = value; });
    out["last_running"] = last_running;
    out["auto_start_bridge"] = auto_start_bridge;
    out["auto_configure_wt32"] = auto_configure_wt32;
    out["disable_wt32_on_stop"] = disable_wt32_on_stop;
    return out;
}

std::string new_row_id() {
    std::random_device source;  // the kernel's random source
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t word = source();
        for (std::size_t k = 0; k < 4; ++k) {
            bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
        }
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += HEX[b >> 4];
        out += HEX[b & 0x0F];
    }
    return out;
}

namespace {

std::string default_name(std::int64_t index) {
    return "WT32-" + std::to_string(index);
}

std::int64_t integer_or(const Json& value, const char* key) {
    if (auto number = integer_value(value)) {
        return *number;
    }
    return DEFAULT_CONFIG[key].get<std::int64_t>();
}

}  // namespace

PortConfig default_port_config(std::int64_t index) {
    return normalize_port_config(Json(nullptr), index);
}

PortConfig normalize_port_config(const Json& raw, std::int64_t index) {
    // The record as JSON first: a copied value may be of any kind until it is converted below.
    Json record = Json::object();
    record["name"] = default_name(index);
    record["enabled"] = true;
    for (const char* key : PORT_KEYS) {
        if (DEFAULT_CONFIG.contains(key)) {
            record[key] = DEFAULT_CONFIG[key];
        }
    }
    std::string id = new_row_id();
    if (raw.is_object()) {
        for (const char* key : PORT_KEYS) {
            if (auto it = raw.find(key); it != raw.end()) {
                record[key] = *it;
            }
        }
        if (auto it = raw.find("id"); it != raw.end() && truth(*it)) {
            id = text_form(*it);
        }
    }

    PortConfig port;
    port.id = std::move(id);
    // A false value is replaced before trimming, so a text of blanks is kept and trimmed to "".
    port.name = strip(text_or(record["name"], default_name(index)));
    port.host = strip(text_or(record["host"], ""));
    port.web_password = text_or(record["web_password"], "");
    port.user_com = upper(strip(text_or(record["user_com"], "")));
    port.bridge_com = upper(strip(text_or(record["bridge_com"], "")));
    port.parity = upper(strip(text_or(record["parity"], "N")));
    port.enabled = truth(record["enabled"]);
    port.last_running = truth(record["last_running"]);
    port.auto_start_bridge = truth(record["auto_start_bridge"]);
    port.auto_configure_wt32 = truth(record["auto_configure_wt32"]);
    port.disable_wt32_on_stop = truth(record["disable_wt32_on_stop"]);
    port.tcp_port = integer_or(record["tcp_port"], "tcp_port");
    port.baud = integer_or(record["baud"], "baud");
    port.data_bits = integer_or(record["data_bits"], "data_bits");
    port.stop_bits = integer_or(record["stop_bits"], "stop_bits");
    port.idle_timeout_sec = integer_or(record["idle_timeout_sec"], "idle_timeout_sec");
    return port;
}

namespace {

// The members named by BRIDGE_SETTING_KEYS, in that order. Compared member by member: every
// health check asks twice, and two JSON documents per question made it a hot spot at 100 rows.
auto bridge_settings(const PortConfig& p) {
    static_assert(BRIDGE_SETTING_KEYS.size() == 11, "bridge_settings lists every bridge setting");
    return std::tie(p.enabled, p.host, p.web_password, p.tcp_port, p.user_com, p.bridge_com, p.baud,
                    p.data_bits, p.parity, p.stop_bits, p.idle_timeout_sec);
}

}  // namespace

bool same_bridge_settings(const PortConfig& a, const PortConfig& b) {
    return bridge_settings(a) == bridge_settings(b);
}

}  // namespace portolan
