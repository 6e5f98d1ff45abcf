// The main window's cache of the machine's COM inventory: the serial-port list, read at once, and
// the pair tool's listing, as it arrives from the pair worker; with the normalized COM names the
// table's row states are judged by, worked out again only when the list changed (the table is
// drawn several times a second). UI thread only.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "control/common/com_environment.h"
#include "control/main/com_inventory.h"

namespace portolan {

class ComCache {
  public:
    explicit ComCache(std::shared_ptr<ComEnvironment> com) : com_(std::move(com)) {}

    const ComInventory& inventory() const { return inventory_; }
    // Reads the serial-port list again; the pairs read last stay until a listing replaces them.
    void read_serial_ports();
    // A listing of the pair tool (empty when it failed), with the serial-port list read again:
    // after an install the new pair's names are only now there.
    void apply_listing(const Com0comPortInfo& info);
    // The normalized names of the serial-port list.
    const std::set<std::string>& known_coms();

  private:
    std::shared_ptr<ComEnvironment> com_;
    ComInventory inventory_;
    std::vector<std::string> known_coms_of_;  // the list known_coms_ was made from
    std::set<std::string> known_coms_;
};

}  // namespace portolan
