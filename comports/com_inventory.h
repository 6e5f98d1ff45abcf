// The machine's COM ports and what stands behind each, read from the registry alone, and the
// order in which lists of COM names are shown everywhere in the program.
#pragma once

#include <concepts>
#include <map>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/registry/registry.h"

namespace portolan {

// COM order: the name's non-digit characters (by character code), then the number its digits
// make (0 without digits, leading zeros not counting), then the whole name.
struct ComOrder {
    bool operator()(std::string_view a, std::string_view b) const;
    using is_transparent = void;
};

// COM name -> device description ("" when none is known), iterated in COM order.
using ComPortDetails = std::map<std::string, std::string, ComOrder>;

// The distinct names (equal character for character) in COM order.
std::vector<std::string> sort_com_ports(const std::vector<std::string>& ports);

// The same for any collection of names, or for the names (keys) of a map.
template <std::ranges::input_range Names>
requires(!std::same_as<std::remove_cvref_t<Names>, std::vector<std::string>>)
    std::vector<std::string> sort_com_ports(const Names& ports) {
    std::vector<std::string> names;
    for (const auto& item : ports) {
        if constexpr (requires { item.first; }) {
            names.emplace_back(item.first);
        } else {
            names.emplace_back(item);
        }
    }
    return sort_com_ports(names);
}

// The COM names of the serial-port device map, upper-cased, in COM order. Never fails.
std::vector<std::string> list_com_ports();
std::vector<std::string> list_com_ports(const platform::Registry& registry);

// Every name of list_com_ports, plus every COM name the device tree names with a description.
// Never fails on registry errors.
ComPortDetails list_com_port_details();
ComPortDetails list_com_port_details(const platform::Registry& registry);

// A description cleaned for showing: trimmed, an indirect "@...;" prefix dropped, one trailing
// port suffix such as " (COM3)" removed.
std::string _clean_device_description(std::string_view text);

// The cleaned text of a value of `key`, "" when it cannot be read.
std::string _read_reg_string(const platform::RegistryKey& key, std::string_view name);

}  // namespace portolan
