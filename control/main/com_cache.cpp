/*
 * Builds each new inventory aside and moves it in at the end, so a port listing that throws leaves
 * the old one whole. The normalized names are derived from it on demand.
 */
#include "control/main/com_cache.h"

#include "app/com_names.h"
#include "control/main/table_facts.h"

namespace portolan {

void ComCache::replace(const std::optional<Com0comPortInfo>& pairs, std::string listing_error) {
    ComInventory fresh;
    fresh.com_port_details = com_->list_com_port_details();
    fresh.available_com_ports = sort_com_ports(fresh.com_port_details);
    if (pairs) {
        fresh.com0com_user_ports = pairs->user;
        fresh.com0com_all_ports = pairs->all;
        fresh.com0com_peer_map = pairs->peer;
    } else {
        // Old pairs are carried over together with the error; after a successful listing the error
        // is empty because `fresh` starts blank.
        fresh.com0com_user_ports = inventory_.com0com_user_ports;
        fresh.com0com_all_ports = inventory_.com0com_all_ports;
        fresh.com0com_peer_map = inventory_.com0com_peer_map;
        fresh.pair_listing_error = std::move(listing_error);
    }
    inventory_ = std::move(fresh);
}

const std::set<std::string>& ComCache::known_coms() {
    // Compares list contents, so a refresh that finds the same ports keeps the set.
    if (known_coms_of_ != inventory_.available_com_ports) {
        known_coms_ = known_com_names(inventory_.available_com_ports);
        known_coms_of_ = inventory_.available_com_ports;
    }
    return known_coms_;
}

}  // namespace portolan
