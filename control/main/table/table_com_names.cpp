// The COM names the table's rows use, for the port dialog's choices and a new row's proposal.
#include "app/com_names.h"
#include "control/main/table/table_commands.h"
#include "core/values.h"

namespace portolan {

// Both names of a row go through the same normalization before they enter the set, so a name used
// twice counts once and a blank one is left out: a row with a user COM and an empty bridge COM
// adds one entry. Without an excluded id every row counts.
std::set<std::string> TableCommands::_configured_com_ports(
    const std::optional<std::string>& exclude_port_id) const {
    std::set<std::string> used;
    for (const PortRow& row : ctx_.devices().rows()) {
        if (exclude_port_id && row->id == *exclude_port_id) {
            continue;
        }
        for (const std::string* value : {&row->user_com, &row->bridge_com}) {
            std::string name = normalized_com_text(*value);
            if (!name.empty()) {
                used.insert(std::move(name));
            }
        }
    }
    return used;
}

std::map<std::string, std::string> TableCommands::_configured_com_labels(
    const std::optional<std::string>& exclude_port_id) const {
    std::map<std::string, std::string> labels;
    for (const PortRow& row : ctx_.devices().rows()) {
        if (exclude_port_id && row->id == *exclude_port_id) {
            continue;
        }
        std::string name = strip(row->name);
        if (name.empty()) {
            // A row with a blank name still needs something readable in the label, so a general
            // word stands in for it.
            name = "устройство";
        }
        const std::string user = normalized_com_text(row->user_com);
        const std::string bridge = normalized_com_text(row->bridge_com);
        const std::string pair = com_pair_text(*row);
        if (!user.empty()) {
            labels[user] = "внешний COM устройства " + name + ", пара " + pair;
        }
        if (!bridge.empty()) {
            // A later assignment wins: if two rows share a name, the label tells of the later row.
            labels[bridge] = "служебный COM устройства " + name + ", пара " + pair;
        }
    }
    return labels;
}

// Rows' names count even when the machine does not list them, so a pair still to be created keeps
// its names reserved.
std::set<std::string> TableCommands::_suggestion_used_com_ports() const {
    std::set<std::string> used = _configured_com_ports();
    for (const std::string& name : ctx_.com_inventory().available_com_ports) {
        std::string key = normalized_com_text(name);
        if (!key.empty()) {
            used.insert(std::move(key));
        }
    }
    return used;
}

}  // namespace portolan
