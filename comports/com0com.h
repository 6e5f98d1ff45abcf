// The virtual null-modem pairs that exist, from the pair tool's "list" output. Side A of a pair
// is left to the user's program; side B is the internal side this program opens.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace portolan {

struct Com0comPortInfo {
    std::set<std::string> all;                // both sides of every complete pair
    std::set<std::string> user;               // side A of every complete pair
    std::set<std::string> bridge;             // side B of every complete pair
    std::map<std::string, std::string> peer;  // each side mapped to the other, both directions
};

// The pairs named by the listing text (only complete pairs count; names upper-cased).
Com0comPortInfo parse_com0com_list(std::string_view text);

// Runs "setupc list" (5 seconds at most). An empty path, a path at which nothing exists, or a
// non-zero exit code gives the empty record; failures of run_setupc reach the caller.
Com0comPortInfo query_com0com_port_info(const std::string& setupc_path);

}  // namespace portolan
