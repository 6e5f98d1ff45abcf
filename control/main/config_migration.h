// The configuration as loaded and saved: the pair tool's path and the rows in table order. A row
// is read-only once made: the device table (device_table.h) stores a changed row as a new one, so
// every holder of a row keeps the row as it read it.
#pragma once

#include <memory>
#include <vector>

#include "app/port_record.h"
#include "core/values.h"

namespace portolan {

using PortRow = std::shared_ptr<const PortConfig>;

struct MultiPortConfig {
    Json setupc_path = "";
    std::vector<PortRow> ports;

    // The document as saved: exactly `setupc_path` and `ports`, in this order.
    Json to_json() const;
};

// Builds the multi-port layout from the loader's document (the multi-port layout, or the earlier
// flat layout of one device). Never fails, never gives an empty table; a row whose id is empty or
// already used by an earlier row gets a new id.
MultiPortConfig migrate_config(const Json& loaded);

}  // namespace portolan
