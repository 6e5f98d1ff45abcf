// The machine's COM inventory as the main window last read it: the COM names with their
// descriptions and the pair tool's listing. One value, replaced whole by each refresh.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/port_record.h"
#include "comports/com_inventory.h"

namespace portolan {

struct ComInventory {
    std::vector<std::string> available_com_ports;  // in COM order
    ComPortDetails com_port_details;               // name -> description
    std::set<std::string> com0com_user_ports;      // user sides of the pair tool's pairs
    std::set<std::string> com0com_all_ports;       // both sides
    std::map<std::string, std::string> com0com_peer_map;
    // Why the pair tool could not list its pairs ("" when it listed): the pairs above are then
    // those of the last listing, and a pair command must not trust them.
    std::string pair_listing_error;

    // Whether both sides of the row's pair are in the inventory.
    bool pair_exists(const PortConfig& port) const;
    // The inventory's line in the event log: "COM-порты: COM1 (description), COM2".
    std::string log_line() const;
};

// The line that says the pair tool could not list its pairs, for the event log and for the box of
// a pair command that stopped at it.
std::string pair_listing_failure_text(const std::string& listing_error);

}  // namespace portolan
