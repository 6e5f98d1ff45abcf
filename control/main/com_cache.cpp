// The window's cache of the COM inventory and the pair checks built on it.
#include "control/main/com_cache.h"

#include "app/com_names.h"
#include "control/common/pair_command.h"
#include "control/main/multi_port_app.h"
#include "control/main/table_facts.h"
#include "core/errors.h"

namespace portolan {

void ComCache::replace(const Com0comPortInfo& pairs) {
    ComInventory fresh;
    fresh.com_port_details = com_->list_com_port_details();
    fresh.available_com_ports = sort_com_ports(fresh.com_port_details);
    fresh.com0com_user_ports = pairs.user;
    fresh.com0com_all_ports = pairs.all;
    fresh.com0com_peer_map = pairs.peer;
    inventory_ = std::move(fresh);
}

const std::set<std::string>& ComCache::known_coms() {
    if (known_coms_of_ != inventory_.available_com_ports) {
        known_coms_ = known_com_names(inventory_.available_com_ports);
        known_coms_of_ = inventory_.available_com_ports;
    }
    return known_coms_;
}

void MultiPortApp::refresh_ports() {
    Com0comPortInfo pairs;
    try {
        // Bounded by the listing's own time limit.
        pairs = services_.com->query_com0com_port_info(table_.pair_tool_path());
    } catch (...) {
        // An unusable tool must not keep the window from starting: without the listing the
        // pairs are simply unknown.
        log("Не удалось получить список COM-пар: " + format_exception(std::current_exception()));
    }
    coms_.replace(pairs);
    log(coms_.inventory().log_line());
    if (ui_built_) {
        _refresh_table();
    }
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
            auto it = com_port_details.find(name);
            if (it != com_port_details.end() && !it->second.empty()) {
                text += " (" + it->second + ")";
            }
        }
    }
    return text;
}

std::set<std::string> known_com_names(const std::vector<std::string>& available) {
    std::set<std::string> known;
    for (const std::string& name : available) {
        known.insert(normalized_com_text(name));
    }
    return known;
}

bool com_pair_known(const PortConfig& port, const std::set<std::string>& known) {
    const std::string user = normalized_com_text(port.user_com);
    const std::string bridge = normalized_com_text(port.bridge_com);
    return !user.empty() && !bridge.empty() && known.contains(user) && known.contains(bridge);
}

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

bool ComInventory::pair_exists(const PortConfig& port) const {
    return com_pair_known(port, known_com_names(available_com_ports));
}

bool MultiPortApp::_com_pair_exists(const PortConfig& port) {
    return com_pair_known(port, known_com_names(services_.com->list_com_ports()));
}

}  // namespace portolan
