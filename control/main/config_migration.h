// The configuration as loaded and saved: the pair tool's path and the rows in table order.
#pragma once

#include <vector>

#include "control/main/port_row.h"
#include "core/values.h"

namespace portolan {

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
