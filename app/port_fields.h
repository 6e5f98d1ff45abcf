// The 17 fields of a port record, declared once: JSON key, type, default, how a stored value
// becomes the field's value, and which groups the field belongs to. The record's reader
// (normalize_port_config), its writer (PortConfig::to_json), the built-in defaults
// (DEFAULT_CONFIG), the bridge-settings comparison and the port dialog all walk this table, so a
// key cannot be added to one of them and forgotten in another.
//
// The order of the table is the order of a stored record's keys: changing it changes every file
// the program writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "app/port_record.h"
#include "core/values.h"

namespace portolan {

// How a stored text becomes a field's text.
enum class TextForm {
    as_given,       // kept exactly (a password, an id)
    trimmed,        // blanks around it removed
    trimmed_upper,  // blanks around it removed, then upper case (COM names, parity)
};

// Where a text field's default comes from.
enum class TextDefault {
    fixed,        // `text`
    numbered,     // `text` followed by the row's 1-based position ("WT32-3")
    new_row_id,   // a new row id each time
    environment,  // DEFAULT_WEB_PASSWORD_ENV when set, else `text` (read once, at load)
};

// What a false stored value (null, "", 0, false) of a text field gives. A text of blanks is not
// false: it is kept, and trimmed to "" where the form trims.
enum class FalseText { empty, default_text };

// Groups a field belongs to, as bits of `groups`.
// A bridge setting: a background result made for a copy of a row applies only while these are
// unchanged.
inline constexpr unsigned BRIDGE_SETTING = 1;
// A key of the single-port layout too, whose defaults DEFAULT_CONFIG holds.
inline constexpr unsigned SINGLE_LAYOUT = 2;

// `Record` is PortSettings for the 12 settings the port dialog shows and edits, PortConfig for the
// other five: which fields a dialog result carries follows from it.
template <class Record>
struct TextField {
    using record_type = Record;
    const char* key;
    std::string Record::*member;
    TextDefault source;
    const char* text;
    FalseText on_false;
    TextForm form;
    unsigned groups;
};

// A stored value that is no integer (integer_value) gives the default.
template <class Record>
struct IntegerField {
    using record_type = Record;
    const char* key;
    std::int64_t Record::*member;
    std::int64_t fallback;
    unsigned groups;
};

// Any stored value counts by its truth.
template <class Record>
struct FlagField {
    using record_type = Record;
    const char* key;
    bool Record::*member;
    bool fallback;
    unsigned groups;
};

inline constexpr unsigned BRIDGE_AND_LAYOUT = BRIDGE_SETTING | SINGLE_LAYOUT;

inline constexpr auto PORT_FIELDS = std::tuple{
    TextField<PortConfig>{"id", &PortConfig::id, TextDefault::new_row_id, "",
                          FalseText::default_text, TextForm::as_given, 0},
    TextField<PortSettings>{"name", &PortSettings::name, TextDefault::numbered, "WT32-",
                            FalseText::default_text, TextForm::trimmed, 0},
    FlagField<PortSettings>{"enabled", &PortSettings::enabled, true, BRIDGE_SETTING},
    // The loopback address: a fresh install never talks to a network device nobody configured.
    TextField<PortSettings>{"host", &PortSettings::host, TextDefault::fixed, "127.0.0.1",
                            FalseText::empty, TextForm::trimmed, BRIDGE_AND_LAYOUT},
    TextField<PortSettings>{"web_password", &PortSettings::web_password, TextDefault::environment,
                            "80706", FalseText::empty, TextForm::as_given, BRIDGE_AND_LAYOUT},
    IntegerField<PortSettings>{"tcp_port", &PortSettings::tcp_port, 4001, BRIDGE_AND_LAYOUT},
    TextField<PortSettings>{"user_com", &PortSettings::user_com, TextDefault::fixed, "COM20",
                            FalseText::empty, TextForm::trimmed_upper, BRIDGE_AND_LAYOUT},
    TextField<PortSettings>{"bridge_com", &PortSettings::bridge_com, TextDefault::fixed, "COM21",
                            FalseText::empty, TextForm::trimmed_upper, BRIDGE_AND_LAYOUT},
    IntegerField<PortSettings>{"baud", &PortSettings::baud, 9600, BRIDGE_AND_LAYOUT},
    IntegerField<PortSettings>{"data_bits", &PortSettings::data_bits, 8, BRIDGE_AND_LAYOUT},
    TextField<PortSettings>{"parity", &PortSettings::parity, TextDefault::fixed, "N",
                            FalseText::default_text, TextForm::trimmed_upper, BRIDGE_AND_LAYOUT},
    IntegerField<PortSettings>{"stop_bits", &PortSettings::stop_bits, 1, BRIDGE_AND_LAYOUT},
    IntegerField<PortSettings>{"idle_timeout_sec", &PortSettings::idle_timeout_sec, 300,
                               BRIDGE_AND_LAYOUT},
    FlagField<PortConfig>{"last_running", &PortConfig::last_running, false, SINGLE_LAYOUT},
    FlagField<PortConfig>{"auto_start_bridge", &PortConfig::auto_start_bridge, false,
                          SINGLE_LAYOUT},
    FlagField<PortConfig>{"auto_configure_wt32", &PortConfig::auto_configure_wt32, false,
                          SINGLE_LAYOUT},
    FlagField<PortConfig>{"disable_wt32_on_stop", &PortConfig::disable_wt32_on_stop, false,
                          SINGLE_LAYOUT},
};
static_assert(std::tuple_size_v<decltype(PORT_FIELDS)> == 17);

// Calls visit(field) for each field of PORT_FIELDS, in stored order.
template <class Visit>
constexpr void for_each_port_field(Visit&& visit) {
    std::apply([&](const auto&... field) { (visit(field), ...); }, PORT_FIELDS);
}

// Whether a field is one of the 12 settings (a member of PortSettings).
template <class Field>
inline constexpr bool is_port_setting =
    std::is_same_v<typename std::decay_t<Field>::record_type, PortSettings>;

// Whether a field holds a text.
template <class Field>
inline constexpr bool is_text_field =
    std::is_same_v<std::decay_t<Field>, TextField<typename std::decay_t<Field>::record_type>>;

// Calls visit(key, member) for each of the 12 settings in key order, for the port dialog's form
// and its result. `Settings` is PortSettings or PortConfig, const or not.
template <class Settings, class Visit>
void for_each_port_setting(Settings& s, Visit&& visit) {
    for_each_port_field([&](const auto& field) {
        if constexpr (is_port_setting<decltype(field)>) {
            visit(field.key, s.*field.member);
        }
    });
}

// `text` in the given form.
inline std::string text_in_form(std::string_view text, TextForm form) {
    switch (form) {
        case TextForm::trimmed:
            return strip(text);
        case TextForm::trimmed_upper:
            return upper(strip(text));
        case TextForm::as_given:
            break;
    }
    return std::string(text);
}

}  // namespace portolan
