/*
 * Converts between the JSON document and the main window's rows. Rows stay plain values until
 * their ids are settled and are then shared as const, so no holder ever sees an id change.
 */
#include "control/main/config_migration.h"

#include <set>

namespace portolan {

Json MultiPortConfig::to_json() const {
    Json doc = Json::object();
    doc["setupc_path"] = setupc_path;
    Json rows = Json::array();
    for (const PortRow& row : ports) {
        rows.push_back(row->to_json());
    }
    doc["ports"] = std::move(rows);
    return doc;
}

MultiPortConfig migrate_config(const Json& loaded) {
    MultiPortConfig out;
    const bool is_object = loaded.is_object();
    if (is_object && loaded.contains("setupc_path")) {
        out.setupc_path = loaded["setupc_path"];
    }
    const Json* list = nullptr;
    if (is_object && loaded.contains("ports") && loaded["ports"].is_array()) {
        list = &loaded["ports"];
    }
    std::vector<PortConfig> rows;
    if (list != nullptr) {
        std::int64_t index = 1;
        for (const Json& entry : *list) {
            rows.push_back(normalize_port_config(entry, index));
            ++index;
        }
    } else {
        // A document without a `ports` array is taken whole as the settings of a single device.
        rows.push_back(normalize_port_config(loaded, 1));
    }
    // Reached with no rows only when `ports` is an empty array.
    if (rows.empty()) {
        rows.push_back(default_port_config(1));
    }
    // Hand edits and merged files can repeat an id; every map of the window is keyed by it.
    std::set<std::string> seen;
    for (PortConfig& row : rows) {
        while (row.id.empty() || seen.contains(row.id)) {
            row.id = new_row_id();
        }
        // The id is recorded before the row is moved into its shared record; after the move
        // `row.id` could no longer be relied on.
        seen.insert(row.id);
        out.ports.push_back(std::make_shared<const PortConfig>(std::move(row)));
    }
    return out;
}

}  // namespace portolan
