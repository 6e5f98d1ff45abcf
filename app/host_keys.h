// Device addresses and names across the rows of the device table: the comparison key of an
// address, the addresses more than one row uses, and the address and name proposed for a pasted
// copy of a row.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/port_record.h"
#include "core/values.h"

namespace portolan {

// The address trimmed and lower-cased; "" for a row without an address (never a clash).
std::string normalize_host_key(const Json& host);
// The same for a row's stored address text (no JSON value made).
std::string normalize_host_text(std::string_view host);

// The non-empty keys that two or more rows use (enabled or not).
std::set<std::string> duplicate_host_keys(const std::vector<std::string>& hosts);

// The first IPv4 address above `host` (strict dotted quad, blanks around it allowed) whose key is
// not in `used_hosts`, up to 255.255.255.254. Throws ValueError "Автоподбор IP+1 возможен только
// для IPv4-адреса." for any other form and "Не удалось подобрать свободный IP-адрес выше
// текущего." when no address is left.
std::string next_available_ipv4(const Json& host, const std::set<std::string>& used_hosts);

// "<base>-<n>" for the first n from 2 to 999 not in `existing_names` (compared exactly), else
// "<base>-" and six random hexadecimal digits. The base is the trimmed name, or "WT32", cut by
// characters where needed so that the whole is at most PORT_NAME_MAX_CHARS characters.
std::string unique_copy_name(const Json& base_name, const std::set<std::string>& existing_names);

}  // namespace portolan
