// The main window's cache of the machine's COM inventory: the serial-port list and the pair tool's
// listing, always replaced together; with the normalized COM names the table's row states are
// judged by, worked out again only when the list changed (the table is drawn several times a
// second). UI thread only.
#pragma once

#include <memory>
#include <optional>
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
    // Reads the serial-port list again and takes `pairs`, the pair tool's listing; without one
    // (the tool could not list, for `listing_error`) the pairs of the last listing stay.
    void replace(const std::optional<Com0comPortInfo>& pairs, std::string listing_error);
    // The normalized names of the serial-port list.
    const std::set<std::string>& known_coms();

  private:
    std::shared_ptr<ComEnvironment> com_;
    ComInventory inventory_;
    std::vector<std::string> known_coms_of_;  // the list known_coms_ was made from
    std::set<std::string> known_coms_;
};

}  // namespace portolan
