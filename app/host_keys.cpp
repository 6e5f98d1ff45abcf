#include "app/host_keys.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "app/constants.h"
#include "core/errors.h"
#include "core/utf8.h"

namespace portolan {

namespace {

// The address as a number; none unless the text is exactly four dot-separated fields of 1 to 3
// ASCII digits, each 0 to 255 and without a leading zero.
std::optional<std::uint32_t> parse_ipv4(const std::string& text) {
    std::uint32_t address = 0;
    std::size_t pos = 0;
    for (int field = 0; field < 4; ++field) {
        if (field > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                return std::nullopt;
            }
            ++pos;
        }
        const std::size_t start = pos;
        unsigned value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
        }
        const std::size_t digits = pos - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) {
            return std::nullopt;
        }
        address = (address << 8) | value;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    return address;
}

std::string format_ipv4(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace

std::string normalize_host_key(const Json& host) {
    return normalize_host_text(text_or(host, ""));
}

std::string normalize_host_text(std::string_view host) {
    return lower(strip(host));
}

std::set<std::string> duplicate_host_keys(const std::vector<std::string>& hosts) {
    // Sorted, equal keys stand side by side: no map is built for a check that runs on every
    // table refresh.
    std::vector<std::string> keys;
    keys.reserve(hosts.size());
    for (const auto& host : hosts) {
        std::string key = normalize_host_text(host);
        if (!key.empty()) {
            keys.push_back(std::move(key));
        }
    }
    std::sort(keys.begin(), keys.end());
    std::set<std::string> out;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (keys[i] == keys[i - 1]) {
            out.insert(keys[i]);
        }
    }
    return out;
}

std::string next_available_ipv4(const Json& host, const std::set<std::string>& used_hosts) {
    const auto current = parse_ipv4(strip(text_or(host, "")));
    if (!current) {
        throw ValueError("Автоподбор IP+1 возможен только для IPv4-адреса.");
    }
    constexpr std::uint32_t LAST_OFFERED = 0xFFFFFFFEu;  // 255.255.255.255 is never offered
    for (std::uint64_t value = std::uint64_t{*current} + 1; value <= LAST_OFFERED; ++value) {
        std::string candidate = format_ipv4(static_cast<std::uint32_t>(value));
        if (!used_hosts.contains(normalize_host_key(candidate))) {
            return candidate;
        }
    }
    throw ValueError("Не удалось подобрать свободный IP-адрес выше текущего.");
}

namespace {

// `base` followed by `suffix`, the base shortened by whole characters (and rid of the blanks the
// cut leaves at its end) where the whole would be longer than a row's name may be.
std::string with_suffix(const std::string& base, const std::string& suffix) {
    const std::size_t room = PORT_NAME_MAX_CHARS - utf8::length(suffix);
    std::size_t end = 0;
    for (std::size_t chars = 0; end < base.size() && chars < room; ++chars) {
        end += utf8::next_code_point(base, end).second;
    }
    if (end == base.size()) {
        return base + suffix;
    }
    return strip(std::string_view(base).substr(0, end)) + suffix;
}

}  // namespace

std::string unique_copy_name(const Json& base_name, const std::set<std::string>& existing_names) {
    std::string base = strip(text_or(base_name, "WT32"));
    if (base.empty()) {
        base = "WT32";
    }
    for (int n = 2; n <= 999; ++n) {
        std::string candidate = with_suffix(base, "-" + std::to_string(n));
        if (!existing_names.contains(candidate)) {
            return candidate;
        }
    }
    return with_suffix(base, "-" + new_row_id().substr(0, 6));
}

}  // namespace portolan
