// The configuration in memory: the pair tool's path and the rows in table order. Rows are shared
// records, so every holder of a row sees the one row the table shows.
#pragma once

#include <memory>
#include <vector>

#include "app/port_record.h"
#include "core/values.h"

namespace portolan {

using PortRow = std::shared_ptr<PortConfig>;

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
