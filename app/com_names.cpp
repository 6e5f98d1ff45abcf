/*
 * Turns stored values into comparable names and picks numbers for new pairs. Both allocators
 * normalize the taken names once, then try candidates in order of preference and return an empty
 * string when nothing fits. allocate_user_com accepts a number only if the next one is unused too,
 * so allocate_internal_com, given that result and the same taken names, succeeds on its first
 * candidate.
 */
#include "app/com_names.h"

#include <limits>

namespace portolan {

namespace {

// Bounds only what the allocators propose, itself included; parse_com_number accepts larger
// numbers.
constexpr std::int64_t HIGHEST_COM_NUMBER = 255;
constexpr std::int64_t PREFERRED_LOWEST = 20;

}  // namespace

std::string normalized_com_name(const Json& value) {
    return normalized_com_text(text_or(value, ""));
}

std::string normalized_com_text(std::string_view text) {
    return upper(strip(text));
}

std::optional<std::int64_t> parse_com_number(const Json& port_name) {
    const std::string name = normalized_com_name(port_name);
    // rfind from position 0 is a prefix test, and size 3 is a bare "COM" without digits.
    if (name.rfind("COM", 0) != 0 || name.size() == 3) {
        return std::nullopt;
    }
    std::int64_t number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        const char c = name[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const int digit = c - '0';
        // Tested before multiplying, as signed overflow is undefined. At 922337203685477580 a next
        // digit 7 still fits and gives the 64-bit maximum, while 8 is refused.
        if (number > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        number = number * 10 + digit;
    }
    return number;
}

std::string format_com_number(std::int64_t number) {
    return "COM" + std::to_string(number);
}

namespace {

std::string pair_text(const std::string& user, const std::string& bridge) {
    if (!user.empty() && !bridge.empty()) {
        return user + " <-> " + bridge;
    }
    return !user.empty() ? user : bridge;
}

}  // namespace

std::string com_pair_text(const Json& port) {
    auto side = [&](const char* key) {
        // The key is tested first because operator[] on a const JSON object must not be given a
        // missing key.
        return port.is_object() && port.contains(key) ? normalized_com_name(port[key])
                                                      : std::string();
    };
    return pair_text(side("user_com"), side("bridge_com"));
}

std::string com_pair_text(const PortConfig& port) {
    // Made for every row of every table refresh: straight from the texts.
    return pair_text(normalized_com_text(port.user_com), normalized_com_text(port.bridge_com));
}

std::set<std::string> normalized_com_set(const Json& values) {
    std::set<std::string> out;
    if (!values.is_array()) {
        return out;
    }
    for (const auto& value : values) {
        std::string name = normalized_com_name(value);
        if (!name.empty()) {
            out.insert(std::move(name));
        }
    }
    return out;
}

std::string allocate_internal_com(const Json& user_com, const std::set<std::string>& used_ports) {
    const auto number = parse_com_number(user_com);
    if (!number) {
        return "";
    }
    const std::set<std::string> used = normalized_com_set(used_ports);
    const std::string user = normalized_com_name(user_com);
    auto free = [&](std::int64_t k) {
        const std::string name = format_com_number(k);
        return name != user && !used.contains(name);
    };
    // A user number of 255 or more has no neighbour and no upper range: only the whole range.
    if (*number < HIGHEST_COM_NUMBER) {
        if (free(*number + 1)) {
            return format_com_number(*number + 1);
        }
        // User COM5 with COM6 taken starts at 20; user COM30 with COM31 taken goes on to COM32.
        for (std::int64_t k = std::max(PREFERRED_LOWEST, *number + 1); k <= HIGHEST_COM_NUMBER;
             ++k) {
            if (free(k)) {
                return format_com_number(k);
            }
        }
    }
    // Reaches the numbers below the preferred range or below the user side; for user COM255 the
    // search begins here, at COM1.
    for (std::int64_t k = 1; k <= HIGHEST_COM_NUMBER; ++k) {
        if (free(k)) {
            return format_com_number(k);
        }
    }
    return "";
}

std::string allocate_user_com(const std::set<std::string>& used_ports) {
    const std::set<std::string> used = normalized_com_set(used_ports);
    auto pair_free = [&](std::int64_t n) {
        return !used.contains(format_com_number(n)) && !used.contains(format_com_number(n + 1));
    };
    // Steps of two from 20 keep the user side even; the last try is COM254 with COM255.
    for (std::int64_t n = PREFERRED_LOWEST; n < HIGHEST_COM_NUMBER; n += 2) {
        if (pair_free(n)) {
            return format_com_number(n);
        }
    }
    // Also tries odd starts and numbers below 20; the strict bound keeps n + 1 within 255.
    for (std::int64_t n = 1; n < HIGHEST_COM_NUMBER; ++n) {
        if (pair_free(n)) {
            return format_com_number(n);
        }
    }
    return "";
}

}  // namespace portolan
