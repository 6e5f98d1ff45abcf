#include "control/main/com_cache.h"

#include "app/com_names.h"
#include "control/main/table_facts.h"

namespace portolan {

void ComCache::replace(const Com0comPortInfo& pairs) {
    ComInventory fresh;
    fresh.com_port_details = com_->list_com_port_details();
    fresh.available_com_ports = sort_com_ports(fresh.com_port_details);
    fresh.com0com_user_ports = pairs.user;
    fresh.com0com_all_ports = pairs.all;
    fresh.com0com_peer_map = pairs.peer;
    inventory_ = std::move(fresh);
}

const std::set<std::string>& ComCache::known_coms() {
    if (known_coms_of_ != inventory_.available_com_ports) {
        known_coms_ = known_com_names(inventory_.available_com_ports);
        known_coms_of_ = inventory_.available_com_ports;
    }
    return known_coms_;
}

}  // namespace portolan
