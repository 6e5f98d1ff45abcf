/*
 * Builds the field lists that switch the device's RS485 bridge on or off, and their encoded body.
 * The enable list merges the row's settings with gateway values from a status read earlier; the
 * legacy list is derived from that result, and the encoder turns any such list into one string.
 * Nothing is sent and no state is kept here, so a device value that cannot be converted throws
 * before a body exists.
 */
#include "device/bridge_form.h"

#include "core/errors.h"
#include "device/device_text.h"

namespace portolan {

namespace {

std::string integer_text(const Json& value, const std::string& name) {
    const auto number = integer_value(value);
    if (!number) {
        throw ValueError("WT32 setting " + name +
                         " has no integer value: " + device_text_excerpt(text_form(value)));
    }
    return std::to_string(*number);
}

// For the other keys a 0 counts as not set: gateway_baud 0 gives way to the row's baud, while
// gateway_parity 0 is kept even when the row says "E".
bool gateway_value_set(const std::string& key, const Json& value) {
    if (key == "gateway_parity" && (value.is_number() || value.is_boolean())) {
        return true;
    }
    return truth(value);
}

}  // namespace

std::string bridge_parity_code(std::string_view parity) {
    const std::string letter = upper(parity);
    if (letter == "E") {
        return "1";
    }
    if (letter == "O") {
        return "2";
    }
    return "0";
}

BridgeForm bridge_enable_form(const PortConfig& cfg, const Json& current) {
    // On a value that is no object, find would just give end(), and every gateway setting would
    // silently take its fallback.
    if (!current.is_object()) {
        throw RuntimeError("WT32 bridge status must be an object");
    }
    const std::string baud = std::to_string(cfg.baud);
    const std::string data_bits = std::to_string(cfg.data_bits);
    const std::string parity = bridge_parity_code(cfg.parity);
    const std::string stop_bits = std::to_string(cfg.stop_bits);
    const std::string tcp_port = std::to_string(cfg.tcp_port);
    const std::string idle = std::to_string(cfg.idle_timeout_sec);

    BridgeForm form = {{"mode", "transparent_com"}, {"baud", baud},
                       {"data_bits", data_bits},    {"parity", parity},
                       {"stop_bits", stop_bits},    {"tcp_port", tcp_port},
                       {"idle_timeout_sec", idle}};
    // The fallbacks are ready-made texts. With a row of 9600 and "E", a status holding only
    // gateway_baud 19200 yields gateway_baud=19200 and gateway_parity=1.
    const std::pair<const char*, std::string> gateway[] = {{"gateway_baud", baud},
                                                           {"gateway_data_bits", data_bits},
                                                           {"gateway_parity", parity},
                                                           {"gateway_stop_bits", stop_bits},
                                                           {"gateway_tcp_port", "502"},
                                                           {"gateway_rtu_timeout_ms", "300"},
                                                           {"gateway_idle_timeout_sec", idle}};
    for (const auto& [key, fallback] : gateway) {
        const auto it = current.find(key);
        // The end() test must come first, because the second test dereferences the iterator.
        if (it != current.end() && gateway_value_set(key, *it)) {
            form.emplace_back(key, integer_text(*it, key));
        } else {
            form.emplace_back(key, fallback);
        }
    }
    return form;
}

// Fields are dropped by name, not by position, and the others keep their order; 14 fields in give
// 13 kept plus the appended one.
BridgeForm bridge_legacy_form(const BridgeForm& enable_form) {
    BridgeForm form;
    for (const auto& field : enable_form) {
        if (field.first != "mode") {
            form.push_back(field);
        }
    }
    form.emplace_back("enabled", "1");
    return form;
}

BridgeForm bridge_disable_form() {
    return {{"enabled", "0"}};
}

std::string encode_bridge_form(const BridgeForm& form) {
    std::string out;
    for (const auto& [name, value] : form) {
        if (!out.empty()) {
            out += '&';
        }
        // Name and value are encoded separately so that a separator inside a value stays data:
        // "a&b" becomes "a%26b".
        out += form_encode(name) + "=" + form_encode(value);
    }
    return out;
}

}  // namespace portolan
