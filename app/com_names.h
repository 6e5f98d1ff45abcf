// COM names ("COM" and decimal digits) and the pure rules over them: parsing, formatting, the
// pair text of a row, and the proposal of new pairs (an even user number from COM20 upward with
// the internal side right above it, else any free numbers from 1 to 255).
//
// Names are compared after trimming white space and upper-casing: com21 and COM21 are one name,
// COM21 and COM021 are two. Nothing here keeps state, logs or fails on text input.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/port_record.h"
#include "core/values.h"

namespace portolan {

// The number of a COM name (lower case, surrounding blanks and leading zeros accepted; no bound:
// COM0 and COM300 parse); none for anything that is no COM name. Only ASCII digits count, and a
// number beyond the signed 64-bit range gives none.
std::optional<std::int64_t> parse_com_number(const Json& port_name);

// "COM" followed by the number without padding.
std::string format_com_number(std::int64_t number);

// A stored value as a comparable COM name: its text form (empty when its truth is false),
// trimmed and upper-cased.
std::string normalized_com_name(const Json& value);
// The same for a row's stored COM text (no JSON value made).
std::string normalized_com_text(std::string_view text);

// The pair of a row for display, from its `user_com` and `bridge_com` (a missing key counts as
// empty): "COM20 <-> COM21", or the one side that is set, or "".
std::string com_pair_text(const Json& port);
std::string com_pair_text(const PortConfig& port);

// The comparable names of a collection of stored values; empty and blank elements are dropped.
std::set<std::string> normalized_com_set(const Json& values);
template <class Range>
std::set<std::string> normalized_com_set(const Range& values) {
    std::set<std::string> out;
    for (const auto& value : values) {
        std::string name = normalized_com_name(Json(value));
        if (!name.empty()) {
            out.insert(std::move(name));
        }
    }
    return out;
}

// The internal side for the user side `user_com`, never the user side itself nor a name in
// `used_ports`: the number right above, else the first free from max(20, n+1) to 255, else the
// first free from 1. "" when none is free or `user_com` is no COM name.
std::string allocate_internal_com(const Json& user_com, const std::set<std::string>& used_ports);

// The user side of a new pair: the first even n from 20 to 254 with COMn and COM(n+1) unused,
// else the first n from 1 to 254 with both unused, else "".
std::string allocate_user_com(const std::set<std::string>& used_ports);

}  // namespace portolan
