// Whether a row may be given a proposed COM pair: it is the row's unchanged pair, or an existing
// virtual pair taken as a whole (user side and its peer), or two names the machine does not have
// yet (a new pair will be created). Every other proposal is refused with a ValueError whose
// message tells the user what to choose instead. Judges only; all knowledge of the machine comes
// in through the arguments.
#pragma once

#include <map>
#include <set>
#include <string>

#include "core/values.h"

namespace portolan {

// used_com_ports: names other rows use; available_com_ports: names that exist on the machine;
// com0com_user_ports: user sides of the existing virtual pairs; com0com_peer_map: the other side
// of every side of those pairs. Names are compared trimmed and upper-cased.
void validate_portolan_assignment(const Json& user_com, const Json& bridge_com,
                                  const std::set<std::string>& used_com_ports,
                                  const std::set<std::string>& available_com_ports,
                                  const std::set<std::string>& com0com_user_ports,
                                  const std::map<std::string, std::string>& com0com_peer_map,
                                  const Json& original_user_com = "",
                                  const Json& original_bridge_com = "");

}  // namespace portolan
