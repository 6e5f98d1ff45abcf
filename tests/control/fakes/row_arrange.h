// Arranging the device table's rows as a test needs them, through the table's own changes: a
// changed row keeps its entry, while a new list of rows makes each row a new entry (as an import
// does). The records stay either way.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "control/main/device_table.h"

namespace portolan::testing {

inline void change_row(DeviceTable& table, std::size_t index,
                       const std::function<void(PortConfig&)>& change) {
    const PortRow row = table.rows().at(index);
    PortConfig changed = *row;
    change(changed);
    table.replace(row->id, std::move(changed));
}

inline void change_row_with_id(DeviceTable& table, const std::string& id,
                               const std::function<void(PortConfig&)>& change) {
    PortConfig changed = *table.find(id);
    change(changed);
    table.replace(id, std::move(changed));
}

inline std::vector<PortConfig> row_values(const DeviceTable& table) {
    std::vector<PortConfig> values;
    for (const PortRow& row : table.rows()) {
        values.push_back(*row);
    }
    return values;
}

inline void set_rows(DeviceTable& table, std::vector<PortConfig> rows) {
    table.replace_rows(std::move(rows), table.pair_tool());
}

}  // namespace portolan::testing
