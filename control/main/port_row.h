// A row of the device table as its holders keep it: read-only once made (the table stores a
// changed row as a new one), so every holder keeps the row as it read it.
#pragma once

#include <memory>

#include "app/port_record.h"

namespace portolan {

using PortRow = std::shared_ptr<const PortConfig>;

}  // namespace portolan
