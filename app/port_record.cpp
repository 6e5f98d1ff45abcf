#include "app/port_record.h"

#include <array>
#include <random>

#include "app/constants.h"
#include "app/port_fields.h"

namespace portolan {

Json PortConfig::to_json() const {
    Json out = Json::object();
    for_each_port_field([&](const auto& field) { out[field.key] = this->*field.member; });
    return out;
}

std::string new_row_id() {
    std::random_device source;  // the kernel's random source
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t word = source();
        for (std::size_t k = 0; k < 4; ++k) {
            bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
        }
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += HEX[b >> 4];
        out += HEX[b & 0x0F];
    }
    return out;
}

namespace {

std::string text_default(TextDefault source, const char* key, const char* text,
                         std::int64_t index) {
    switch (source) {
        case TextDefault::numbered:
            return text + std::to_string(index);
        case TextDefault::new_row_id:
            return new_row_id();
        case TextDefault::environment:
            return DEFAULT_CONFIG.at(key).get<std::string>();  // as read when the program loaded
        case TextDefault::fixed:
            break;
    }
    return text;
}

// One field's value from its stored value (nullptr when the key is absent) by the field's rules.
template <class Record>
std::string read_field(const TextField<Record>& field, const Json* stored, std::int64_t index) {
    std::string fallback = text_default(field.source, field.key, field.text, index);
    if (stored == nullptr) {
        return text_in_form(fallback, field.form);
    }
    // A false value is replaced before the form is applied, so a text of blanks is kept and
    // trimmed to "".
    return text_in_form(text_or(*stored, field.on_false == FalseText::default_text ? fallback : ""),
                        field.form);
}

template <class Record>
std::int64_t read_field(const IntegerField<Record>& field, const Json* stored, std::int64_t) {
    if (stored != nullptr) {
        if (auto number = integer_value(*stored)) {
            return *number;
        }
    }
    return field.fallback;
}

template <class Record>
bool read_field(const FlagField<Record>& field, const Json* stored, std::int64_t) {
    return stored != nullptr ? truth(*stored) : field.fallback;
}

}  // namespace

PortConfig default_port_config(std::int64_t index) {
    return normalize_port_config(Json(nullptr), index);
}

PortConfig normalize_port_config(const Json& raw, std::int64_t index) {
    PortConfig port;
    for_each_port_field([&](const auto& field) {
        const Json* stored = nullptr;
        if (raw.is_object()) {
            if (auto it = raw.find(field.key); it != raw.end()) {
                stored = &*it;
            }
        }
        port.*field.member = read_field(field, stored, index);
    });
    return port;
}

bool same_bridge_settings(const PortConfig& a, const PortConfig& b) {
    // Compared member by member: every health check asks twice, and two JSON documents per
    // question made it a hot spot at 100 rows.
    bool same = true;
    for_each_port_field([&](const auto& field) {
        if (field.groups & BRIDGE_SETTING) {
            same = same && a.*field.member == b.*field.member;
        }
    });
    return same;
}

}  // namespace portolan
