/*
 * Builds the list of COM ports from two registry sources. The serial device map gives the names,
 * and a depth-first walk of the device tree then adds descriptions, and further names that the map
 * lacks. ComOrder sorts both results and also decides which names count as equal in the set and
 * the map. Registry errors are caught close to where they arise, so a failure costs only the part
 * being read and the results gathered so far are kept.
 */
#include "comports/com_inventory.h"

#include <memory>
#include <set>

#include "app/com_names.h"
#include "core/errors.h"
#include "core/values.h"

namespace portolan {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The number stays text, so a long run of digits cannot overflow. Digits are collected from the
// whole name: "COM10" gives "COM" and "10", "COM007" gives "COM" and "7".
struct SortKey {
    std::string text;
    std::string number;  // the digits without leading zeros
};

SortKey sort_key(std::string_view name) {
    SortKey key;
    for (const char c : name) {
        if (is_digit(c)) {
            if (!(key.number.empty() && c == '0')) {
                key.number.push_back(c);
            }
        } else {
            key.text.push_back(c);
        }
    }
    return key;
}

// Tests the prefix alone and in upper case only, so callers normalize the name first; "COMX"
// passes too.
bool begins_with_com(std::string_view name) {
    return name.substr(0, 3) == "COM";
}

bool is_string_type(platform::RegType type) {
    return type == platform::RegType::String || type == platform::RegType::ExpandString;
}

const char* const kSerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
// The Enum tree can also hold devices that are not connected at present, so it may name ports
// absent from the device map.
const char* const kEnumRoot = "SYSTEM\\CurrentControlSet\\Enum";
constexpr int kMaxDepth = 6;

// The walk of one device key: its own port first, then its subkeys, depth first.
void scan(const platform::RegistryKey& parent, int depth, ComPortDetails& details) {
    // The root is depth 0, so keys down to depth 6 are examined and the walk stops at depth 7.
    if (depth > kMaxDepth) {
        return;
    }
    try {
        const auto params = parent.open_subkey("Device Parameters");
        try {
            const auto value = params->query_value("PortName");
            if (is_string_type(value.type)) {
                const std::string port = normalized_com_text(value.text);
                if (begins_with_com(port)) {
                    std::string description = _read_reg_string(parent, "FriendlyName");
                    if (description.empty()) {
                        description = _read_reg_string(parent, "DeviceDesc");
                    }
                    if (!description.empty()) {
                        // Assignment replaces an earlier description, so when several device keys
                        // name the same port, the last one visited with a non-empty description
                        // wins.
                        details[port] = std::move(description);
                    }
                }
            }
        } catch (const OSError&) {
            // no port name: this key contributes nothing
        }
    } catch (const OSError&) {
        // no "Device Parameters": the key has no port
    }
    for (std::size_t index = 0;; ++index) {
        std::unique_ptr<platform::RegistryKey> sub;
        try {
            const auto name = parent.enum_key(index);
            if (!name) {
                return;
            }
            sub = parent.open_subkey(*name);
        } catch (const OSError&) {
            return;  // the remaining subkeys of this key are skipped
        }
        // The recursive call stands outside the try block: scan() handles registry errors at its
        // own level, so a bad branch does not end the walk of its siblings.
        scan(*sub, depth + 1, details);
    }
}

}  // namespace

bool ComOrder::operator()(std::string_view a, std::string_view b) const {
    const SortKey ka = sort_key(a);
    const SortKey kb = sort_key(b);
    if (ka.text != kb.text) {
        return ka.text < kb.text;
    }
    // Without leading zeros, the shorter number is the smaller one, and equal lengths compare
    // correctly as text. This puts "COM9" before "COM10", which plain text order would not.
    if (ka.number.size() != kb.number.size()) {
        return ka.number.size() < kb.number.size();
    }
    if (ka.number != kb.number) {
        return ka.number < kb.number;
    }
    // "COM1" and "COM01" have the same key. Without this last comparison the set and the map would
    // treat them as one name and drop one.
    return a < b;
}

std::vector<std::string> sort_com_ports(const std::vector<std::string>& ports) {
    // The set sorts and removes duplicates in one step.
    const std::set<std::string, ComOrder> ordered(ports.begin(), ports.end());
    return {ordered.begin(), ordered.end()};
}

std::vector<std::string> list_com_ports() {
    return list_com_ports(platform::system_registry());
}

std::vector<std::string> list_com_ports(const platform::Registry& registry) {
    std::vector<std::string> names;
    try {
        const auto key = registry.open_local_machine(kSerialComm);
        try {
            for (std::size_t index = 0;; ++index) {
                const auto value = key->enum_value(index);
                if (!value) {
                    break;
                }
                if (!is_string_type(value->type)) {
                    continue;
                }
                // The port name is the value's data, not the name of the value.
                std::string name = upper(value->text);
                if (begins_with_com(name)) {
                    names.push_back(std::move(name));
                }
            }
        } catch (const OSError&) {
            // the names read so far stay
        }
    } catch (const OSError&) {
        // no device map: no names
    }
    return sort_com_ports(names);
}

ComPortDetails list_com_port_details() {
    return list_com_port_details(platform::system_registry());
}

ComPortDetails list_com_port_details(const platform::Registry& registry) {
    ComPortDetails details;
    for (auto& name : list_com_ports(registry)) {
        // Names go in first with an empty description, so a port stays listed even if the walk
        // finds nothing for it.
        details.emplace(std::move(name), std::string());
    }
    try {
        const auto root = registry.open_local_machine(kEnumRoot);
        scan(*root, 0, details);
    } catch (const OSError&) {
        // no device tree: the device-map names stay, without descriptions
    }
    return details;
}

std::string _clean_device_description(std::string_view input) {
    std::string text = strip(input);
    if (!text.empty() && text.front() == '@') {
        // The last semicolon counts, so everything up to it goes; a text starting with "@" but
        // without a semicolon is kept whole.
        if (const auto semi = text.rfind(';'); semi != std::string::npos) {
            text.erase(0, semi + 1);
        }
    }
    // One "(COMn)" at the very end, any letter case; the blanks before it go with the trimming.
    if (!text.empty() && text.back() == ')') {
        // In "USB Serial Port (COM3)" k starts at 21, the closing bracket, and stops at 20, the
        // first digit. The bracket is then at k - 4 = 16, and erasing from there leaves the name
        // and a blank for strip(). "(COM)" has no digits and stays.
        std::size_t k = text.size() - 1;
        while (k > 0 && is_digit(text[k - 1])) {
            --k;
        }
        if (k < text.size() - 1 && k >= 4 && text[k - 4] == '(' &&
            upper(text.substr(k - 3, 3)) == "COM") {
            text.erase(k - 4);
        }
    }
    return strip(text);
}

std::string _read_reg_string(const platform::RegistryKey& key, std::string_view name) {
    platform::RegValue value;
    try {
        value = key.query_value(name);
    } catch (const OSError&) {
        // An unreadable value looks the same as an empty one, which is what lets scan() fall back
        // from FriendlyName to DeviceDesc.
        return "";
    }
    switch (value.type) {
        case platform::RegType::String:
        case platform::RegType::ExpandString:
            return _clean_device_description(value.text);
        case platform::RegType::DWord:
        case platform::RegType::QWord:
            return _clean_device_description(std::to_string(value.number));
        case platform::RegType::MultiString:
            // the first of the strings
            return _clean_device_description(value.text.substr(0, value.text.find('\0')));
        default:
            return "";
    }
}

}  // namespace portolan
