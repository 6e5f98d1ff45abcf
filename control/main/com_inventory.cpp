/*
 * Checks a row's pair against one inventory value and words that inventory for the event log.
 */
#include "control/main/com_inventory.h"

#include "control/main/table_facts.h"

namespace portolan {

// Normalizes the names again on each call; `ComCache::known_coms` keeps the same set for frequent
// use.
bool ComInventory::pair_exists(const PortConfig& port) const {
    return com_pair_known(port, known_com_names(available_com_ports));
}

std::string pair_listing_failure_text(const std::string& listing_error) {
    return "Не удалось получить список COM-пар: " + listing_error;
}

std::string ComInventory::log_line() const {
    std::string text = "COM-порты: ";
    if (available_com_ports.empty()) {
        text += "не найдены";
    } else {
        bool first = true;
        for (const std::string& name : available_com_ports) {
            if (!first) {
                text += ", ";
            }
            first = false;
            text += name;
            // A port with no entry, or with an empty description, is listed by name alone, without
            // empty brackets.
            auto it = com_port_details.find(name);
            if (it != com_port_details.end() && !it->second.empty()) {
                text += " (" + it->second + ")";
            }
        }
    }
    return text;
}

}  // namespace portolan
