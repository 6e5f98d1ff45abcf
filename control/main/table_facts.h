// What the device table's row states need to know of the whole table: the duplicated device
// addresses (host keys used by more than one row) and the normalized COM names of the cached
// inventory. A refresh works them out once for all rows; a check of a single row works them out
// for itself.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "app/port_record.h"

namespace portolan {

// The normalized COM names of an inventory list.
std::set<std::string> known_com_names(const std::vector<std::string>& available);
// Whether both sides of the row's pair are among `known`.
bool com_pair_known(const PortConfig& port, const std::set<std::string>& known);
// "" for a disabled row or one whose pair is known; else why the pair is missing.
std::string com_pair_missing_text(const PortConfig& port, const std::set<std::string>& known);
// The one sentence that tells the user a row's address is shared.
std::string duplicate_ip_sentence(const PortConfig& port);
// The row's duplicate-address text when its host key is among `duplicate_keys`, else "".
std::string duplicate_ip_text(const PortConfig& port, const std::set<std::string>& duplicate_keys);
// The log line of a row whose stored line settings may not be used (line_setting_fault), naming
// the key and its value; "" for a row whose settings may be used.
std::string invalid_settings_text(const PortConfig& port);

}  // namespace portolan
