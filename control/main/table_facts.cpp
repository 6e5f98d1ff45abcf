/*
 * Answers questions about one device row from facts gathered over the whole table. COM names are
 * compared after normalized_com_text on both sides, and hosts after normalize_host_text, so the
 * sets passed in must hold normalized keys. The text functions return an empty string when there
 * is nothing to report, which lets callers use the result as both test and message.
 */
#include "control/main/table_facts.h"

#include "app/com_names.h"
#include "app/host_keys.h"
#include "app/line_settings.h"

namespace portolan {

std::set<std::string> known_com_names(const std::vector<std::string>& available) {
    std::set<std::string> known;
    for (const std::string& name : available) {
        known.insert(normalized_com_text(name));
    }
    return known;
}

// A blank side fails before the lookup, so a half-filled pair is never known, whatever the set
// holds.
bool com_pair_known(const PortConfig& port, const std::set<std::string>& known) {
    const std::string user = normalized_com_text(port.user_com);
    const std::string bridge = normalized_com_text(port.bridge_com);
    return !user.empty() && !bridge.empty() && known.contains(user) && known.contains(bridge);
}

// The order picks the message: a pair with a blank side is reported as not set, and one with both
// names but a side absent from `known` as not created.
std::string com_pair_missing_text(const PortConfig& port, const std::set<std::string>& known) {
    if (!port.enabled) {
        return "";
    }
    if (normalized_com_text(port.user_com).empty() ||
        normalized_com_text(port.bridge_com).empty()) {
        return "COM-пара не задана";
    }
    return com_pair_known(port, known) ? "" : "COM-пара не создана";
}

std::string duplicate_ip_sentence(const PortConfig& port) {
    return "Дублирующий IP " + port.host + ". Смените IP, чтобы ввести устройство в работу.";
}

std::string duplicate_ip_text(const PortConfig& port, const std::set<std::string>& duplicate_keys) {
    const std::string key = normalize_host_text(port.host);
    // A row whose host normalizes to nothing is not a duplicate, even if several rows have no
    // host.
    if (key.empty() || !duplicate_keys.contains(key)) {
        return "";
    }
    return duplicate_ip_sentence(port);
}

// A row whose stored line settings are out of range is kept as stored, shown as invalid and never
// started: its values would reach the device and the internal COM port unchecked.
std::string invalid_settings_text(const PortConfig& port) {
    const std::optional<LineSettingFault> fault = line_setting_fault(port);
    if (!fault) {
        return "";
    }
    return "[" + port.name + "] Неверное значение " + fault->key + " = " +
           std::to_string(fault->value) + ": " + fault->message +
           " Мост не запускается, пока значение не исправлено в настройках порта.";
}

}  // namespace portolan
