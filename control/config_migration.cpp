/*
 * Turns a loaded JSON document into shared rows and back into the document to save. Loading first
 * normalizes the entries, then settles the ids in table order, so the earliest holder of a
 * repeated id keeps it.
 */
#include "control/config_migration.h"

#include <set>

namespace portolan {

// Reads the shared rows without locking; `write_config` holds the window lock around this call.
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
    if (list != nullptr) {
        std::int64_t index = 1;
        for (const Json& entry : *list) {
            out.ports.push_back(std::make_shared<PortConfig>(normalize_port_config(entry, index)));
            ++index;
        }
    } else {
        // With no `ports` array, the whole document is read as row 1, even when it is not an
        // object.
        out.ports.push_back(std::make_shared<PortConfig>(normalize_port_config(loaded, 1)));
    }
    if (out.ports.empty()) {
        out.ports.push_back(std::make_shared<PortConfig>(default_port_config(1)));
    }
    // Hand edits and merged files can repeat an id; every map of the window is keyed by it.
    std::set<std::string> seen;
    // Ids a, a, b: only the second row gets a new id, drawn again while it is empty or already in
    // `seen`.
    for (const PortRow& row : out.ports) {
        while (row->id.empty() || seen.contains(row->id)) {
            row->id = new_row_id();
        }
        seen.insert(row->id);
    }
    return out;
}

}  // namespace portolan
