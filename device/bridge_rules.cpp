/*
 * Compares a device's bridge status with one row's settings and words each difference as a short
 * text for the user. Key reads go through one lookup that refuses a status that is no object, and
 * small readers reduce the value found to a truth, a text or an integer. The full check runs the
 * settings comparison first and the run-time flags second, and its list can then be joined into
 * one line. An empty text or list means that no problem was found. The busy check stands apart and
 * adds nothing to those lists.
 */
#include "device/bridge_rules.h"

#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "device/device_text.h"

namespace portolan {

// Texts are compared exactly, so " 1" or "01" finds no entry. Null, arrays and objects match
// nothing and give nullopt, which leaves the choice of a default to the caller.
std::optional<std::string> bridge_parity_to_text(const Json& code) {
    for (const BridgeParityEntry& entry : BRIDGE_PARITY_TO_TEXT) {
        bool same = false;
        if (code.is_string()) {
            same = code.get_ref<const std::string&>() == entry.text;
        } else if (code.is_boolean()) {
            same = (code.get<bool>() ? 1 : 0) == entry.number;
        } else if (code.is_number()) {
            // Comparing as double avoids truncation: 1.0 matches the code 1, while 1.5 matches
            // none.
            same = code.get<double>() == static_cast<double>(entry.number);
        }
        if (same) {
            return std::string(entry.letter);
        }
    }
    return std::nullopt;
}

namespace {

// The value under `key`, or nullptr when the key is missing. A status that is no object cannot
// be read at all.
const Json* lookup(const Json& doc, const std::string& key) {
    if (!doc.is_object()) {
        throw RuntimeError("WT32 bridge status must be an object");
    }
    const auto it = doc.find(key);
    // The pointer refers into doc, so it is valid only while doc lives unchanged.
    return it == doc.end() ? nullptr : &*it;
}

// A missing key counts as false, the same as a value that is present but not true.
bool key_true(const Json& doc, const std::string& key) {
    const Json* value = lookup(doc, key);
    return value != nullptr && truth(*value);
}

std::string key_text(const Json& doc, const std::string& key) {
    const Json* value = lookup(doc, key);
    return value == nullptr ? std::string() : device_value_text(*value);
}

// A missing key and a value without an integer reading give the same default, so the caller cannot
// tell them apart.
std::int64_t int_of(const Json* value, std::int64_t default_value) {
    if (value == nullptr) {
        return default_value;
    }
    return integer_value(*value).value_or(default_value);
}

}  // namespace

// A missing or blank mode is not judged; then the enabled flag alone decides. The comparison uses
// the stripped, lower-case form, but the message shows the device's own spelling. A wrong mode is
// reported in place of a disabled bridge, never together with it.
std::string bridge_status_mode_problem(const Json& status) {
    const std::string mode = key_text(status, "mode");
    const std::string mode_key = lower(strip(mode));
    if (!mode_key.empty() && std::find(BRIDGE_ALLOWED_MODES.begin(), BRIDGE_ALLOWED_MODES.end(),
                                       mode_key) == BRIDGE_ALLOWED_MODES.end()) {
        return "WT32 сейчас в режиме '" + device_text_excerpt(mode) +
               "'; выберите 'Прозрачный COM' в web-интерфейсе.";
    }
    if (!key_true(status, "enabled")) {
        return "Прозрачный RS485 COM выключен на WT32; включите этот режим в web-интерфейсе.";
    }
    return "";
}

// The client_connected flag alone decides whether the bridge is busy. A missing or blank client_ip
// only changes the wording.
std::string bridge_busy_problem(const Json& status) {
    if (!key_true(status, "client_connected")) {
        return "";
    }
    const std::string address = strip(key_text(status, "client_ip"));
    if (!address.empty()) {
        return std::string(BUSY_STATE_TEXT) + ": уже подключен клиент " +
               device_text_excerpt(address) + ".";
    }
    return std::string(BUSY_STATE_TEXT) + ": уже подключен другой Portolan.";
}

std::int64_t _status_int(const Json& status, const std::string& key, std::int64_t default_value) {
    return int_of(lookup(status, key), default_value);
}

// Lets the comparison use one key for both sides. A key added to kFields must be added here too,
// otherwise the row's side would read as the default 0.
std::int64_t _cfg_int(const PortConfig& cfg, const std::string& key, std::int64_t default_value) {
    if (key == "baud") {
        return cfg.baud;
    }
    if (key == "data_bits") {
        return cfg.data_bits;
    }
    if (key == "stop_bits") {
        return cfg.stop_bits;
    }
    if (key == "tcp_port") {
        return cfg.tcp_port;
    }
    if (key == "idle_timeout_sec") {
        return cfg.idle_timeout_sec;
    }
    return default_value;
}

// Letters are tried first in either case, so "e" gives "E". Other texts, such as "1", go on to the
// code table, and whatever the table does not know, null included, reads as "N".
std::string _status_parity_text(const Json& status) {
    const Json* value = lookup(status, "parity");
    if (value == nullptr) {
        return "N";
    }
    if (value->is_string()) {
        const std::string letter = upper(value->get_ref<const std::string&>());
        if (letter == "N" || letter == "E" || letter == "O") {
            return letter;
        }
    }
    // Without this test a list or an object would match no table entry and pass for "N".
    if (value->is_array() || value->is_object()) {
        throw ValueError("WT32 parity must be a letter or a code, not a list or an object");
    }
    return bridge_parity_to_text(*value).value_or("N");
}

std::vector<std::string> bridge_config_mismatches(const Json& status, const PortConfig& cfg) {
    struct Field {
        const char* label;
        const char* key;
    };
    static constexpr Field kFields[] = {{"Baud", "baud"},
                                        {"Data bits", "data_bits"},
                                        {"Stop bits", "stop_bits"},
                                        {"TCP port", "tcp_port"},
                                        {"Idle timeout", "idle_timeout_sec"}};
    std::vector<std::string> findings;
    std::string mode_problem = bridge_status_mode_problem(status);
    if (!mode_problem.empty()) {
        findings.push_back(std::move(mode_problem));
    }
    // Unreadable device values take part as 0: a status without tcp_port against a row with 4001
    // gives "TCP port: WT32=0, локально=4001".
    for (const Field& field : kFields) {
        const std::int64_t device = _status_int(status, field.key);
        const std::int64_t row = _cfg_int(cfg, field.key);
        if (device != row) {
            findings.push_back(std::string(field.label) + ": WT32=" + std::to_string(device) +
                               ", локально=" + std::to_string(row));
        }
    }
    const std::string device_parity = _status_parity_text(status);
    // Upper-casing makes a row's "e" equal to the device's "E", as bridge_parity_code does when
    // the form is built.
    const std::string row_parity = upper(cfg.parity);
    if (device_parity != row_parity) {
        findings.push_back("Parity: WT32=" + device_parity + ", локально=" + row_parity);
    }
    return findings;
}

// The two flags are judged independently, so a status that lacks both keys yields both findings.
std::vector<std::string> bridge_runtime_mismatches(const Json& status) {
    std::vector<std::string> findings;
    if (!key_true(status, "listening")) {
        findings.emplace_back("TCP-сервер WT32 не слушает порт");
    }
    if (!key_true(status, "uart_ready")) {
        findings.emplace_back("UART WT32 не готов");
    }
    return findings;
}

// The settings part runs first, so its exception for a bad status or parity ends the call, and no
// partial list is returned.
std::vector<std::string> bridge_all_mismatches(const Json& status, const PortConfig& cfg) {
    std::vector<std::string> found = bridge_config_mismatches(status, cfg);
    std::vector<std::string> runtime = bridge_runtime_mismatches(status);
    found.insert(found.end(), runtime.begin(), runtime.end());
    return found;
}

std::string bridge_mismatch_text(const std::vector<std::string>& mismatches) {
    std::string out;
    for (std::size_t i = 0; i < mismatches.size(); ++i) {
        if (i != 0) {
            out += "; ";
        }
        out += mismatches[i];
    }
    return out;
}

}  // namespace portolan
