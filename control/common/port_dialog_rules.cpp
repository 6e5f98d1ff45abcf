/*
 * Decides what the port dialog offers and accepts. make_port_dialog_com_state turns the loosely
 * typed COM data into normalized sets and maps, and the other rules read that state without
 * changing it. From it come the entries of the user COM chooser and the bridge COM that goes with
 * a chosen user COM. On confirmation the form fields are read, brought into form and then checked,
 * and the outcome is either a complete PortSettings or one message for the user.
 */
#include "control/common/port_dialog_rules.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "app/com_assignment.h"
#include "app/com_names.h"
#include "app/constants.h"
#include "app/line_settings.h"
#include "app/port_fields.h"
#include "comports/com_inventory.h"
#include "core/errors.h"
#include "core/utf8.h"

namespace portolan {

namespace {

constexpr std::int64_t FIRST_PROPOSED_COM = 20;
// The user side takes even numbers from 20 to 254 and the bridge side the next odd one, so the
// highest proposed pair is 254 and 255.
constexpr std::int64_t LAST_PROPOSED_USER_COM = 254;

// Text of a value as the form holds it: a text as it is, anything else in its text form.
std::string as_text(const Json& value) {
    return value.is_string() ? value.get<std::string>() : text_form(value);
}

std::string com_name_of(const Json& value) {
    return normalized_com_text(as_text(value));
}

// A missing key gives "", which callers treat as no description or no peer.
std::string lookup(const std::map<std::string, std::string>& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? std::string() : found->second;
}

// Turns a JSON object into a map keyed by normalized COM name; anything but an object gives an
// empty map. When two keys normalize to the same name, emplace keeps the first. upper_values is
// for values that are COM names themselves and must compare equal to the keys.
std::map<std::string, std::string> text_map(const Json& values, bool upper_values) {
    std::map<std::string, std::string> out;
    if (!values.is_object()) {
        return out;
    }
    for (const auto& [key, value] : values.items()) {
        const std::string v = strip(as_text(value));
        out.emplace(normalized_com_text(key), upper_values ? upper(v) : v);
    }
    return out;
}

std::string pair_text(const std::string& user, const std::string& bridge) {
    return com_pair_text(Json{{"user_com", user}, {"bridge_com", bridge}});
}

// Tcl's own blanks, which a form field's number may carry around it.
bool is_tcl_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool all_digits(const std::string& text, std::size_t from, std::size_t to) {
    // An empty range is no number, which makes an exponent without digits such as "1e" fail.
    if (from >= to) {
        return false;
    }
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

// A decimal number: optional sign, digits with an optional fraction (or a fraction alone), and an
// optional exponent.
bool is_decimal_number(const std::string& t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        ++i;
    }
    const std::size_t int_start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        ++i;
    }
    // Digits on either side of the point are enough: "5." and ".5" pass, while "." and "+" fail.
    bool digits = i > int_start;
    if (i < t.size() && t[i] == '.') {
        ++i;
        const std::size_t frac_start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            ++i;
        }
        digits = digits || i > frac_start;
    }
    if (!digits) {
        return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            ++i;
        }
        if (!all_digits(t, i, t.size())) {
            return false;
        }
        i = t.size();
    }
    // Anything left over, such as the "x" in "12x", makes the text no number.
    return i == t.size();
}

}  // namespace

// Reads a form value as an integer, dropping any fraction toward zero: "19.9" gives 19, "-2.7"
// gives -2 and "1.5e1" gives 15. Booleans give 1 or 0. Text that is no decimal number and values
// outside the accepted range throw ValueError, whose message can reach the user through
// check_port_dialog_fields.
std::int64_t form_integer(const Json& value) {
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    if (value.is_number_integer()) {
        // The unsigned case is tested by itself because a value above INT64_MAX would turn
        // negative when read as a signed one.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            throw ValueError("integer value too large to represent");
        }
        return value.get<std::int64_t>();
    }
    double number = 0.0;
    if (value.is_number_float()) {
        number = value.get<double>();
    } else {
        const std::string raw = as_text(value);
        std::size_t begin = 0;
        std::size_t end = raw.size();
        while (begin < end && is_tcl_space(raw[begin])) {
            ++begin;
        }
        while (end > begin && is_tcl_space(raw[end - 1])) {
            --end;
        }
        const std::string text = raw.substr(begin, end - begin);
        if (!is_decimal_number(text)) {
            throw ValueError("expected floating-point number but got \"" + raw + "\"");
        }
        // The first character exists, since is_decimal_number has rejected empty text. Plain
        // digits take the integer route because a double is exact only up to 2^53:
        // "9007199254740993" would come back as 9007199254740992.
        const std::size_t digits_from = (text[0] == '+' || text[0] == '-') ? 1 : 0;
        if (all_digits(text, digits_from, text.size())) {
            // strtoll reports overflow only through errno and never clears it, so an older ERANGE
            // would otherwise be taken for this call's.
            errno = 0;
            const long long whole = std::strtoll(text.c_str(), nullptr, 10);
            if (errno == ERANGE) {
                throw ValueError("integer value too large to represent");
            }
            return whole;
        }
        number = std::strtod(text.c_str(), nullptr);
    }
    // The bound lies just below 2^63, about 9.223e18, so the cast below cannot overflow. The
    // isfinite test also catches NaN and a text such as "1e400", which strtod turns into infinity.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) {
        throw ValueError("integer value too large to represent");
    }
    return static_cast<std::int64_t>(std::trunc(number));
}

// Gathers the dialog's COM data into one state with names in normalized form, so that later
// lookups can compare them directly. Only com_ports must be a list, else ValueError is thrown;
// used_com_ports of another type counts as empty.
PortDialogComState make_port_dialog_com_state(const Json& port, const Json& com_ports,
                                              const Json& com_port_details,
                                              const Json& used_com_ports,
                                              const Json& used_com_labels,
                                              const Json& com0com_user_ports,
                                              const Json& com0com_peer_map) {
    if (!com_ports.is_array()) {
        throw ValueError("com_ports must be a list of COM names");
    }
    PortDialogComState state;
    state.com_port_details = text_map(com_port_details, false);
    state.available_com_ports = normalized_com_set(com_ports);
    if (used_com_ports.is_array()) {
        for (const Json& name : used_com_ports) {
            state.used_com_ports.insert(com_name_of(name));
        }
    }
    state.used_com_labels = text_map(used_com_labels, false);
    state.com0com_user_ports = normalized_com_set(com0com_user_ports);
    state.com0com_peer_map = text_map(com0com_peer_map, true);
    // A port that is no object or lacks the key gives "", which the rules below read as having no
    // original COM.
    auto original = [&](const char* key) {
        return port.is_object() && port.contains(key) ? normalized_com_name(port[key])
                                                      : std::string();
    };
    state.original_user_com = original("user_com");
    state.original_bridge_com = original("bridge_com");
    return state;
}

// COM7 with the description "USB Serial" and the note "busy" gives "COM7 - USB Serial (busy)";
// empty parts are left out with their punctuation.
std::string com_label(const Json& port, const std::string& description, const std::string& note) {
    std::string label = normalized_com_name(port);
    if (!description.empty()) {
        label += " - " + description;
    }
    if (!note.empty()) {
        label += " (" + note + ")";
    }
    return label;
}

// Builds the chooser in three steps: the COM ports present now, then proposals for new pairs, then
// the port's own COM if neither step listed it. Entries that cannot be picked stay in the list,
// disabled, with a note that tells why.
std::vector<ComMenuOption> build_user_com_options(const PortDialogComState& state) {
    std::vector<ComMenuOption> options;
    std::set<std::string> seen;
    const std::set<std::string>& used = state.used_com_ports;
    // Adds each name once: the first entry for a name wins, and empty names are dropped.
    auto add = [&](const std::string& port, bool enabled, const std::string& description = "",
                   const std::string& note = "") {
        const std::string name = normalized_com_name(port);
        if (name.empty() || seen.contains(name)) {
            return;
        }
        seen.insert(name);
        options.push_back({name, com_label(name, description, note), enabled, note});
    };
    auto or_com0com = [](const std::string& description) {
        return description.empty() ? std::string("com0com") : description;
    };

    for (const std::string& name : sort_com_ports(state.available_com_ports)) {
        const std::string description = lookup(state.com_port_details, name);
        const std::string peer = lookup(state.com0com_peer_map, name);
        // The first matching branch decides, so the order matters. The port's own COMs come before
        // the used ones, which keeps its current user COM selectable even if it is also listed as
        // used. A label naming the use comes before the general note for a used COM. What matches
        // nothing is taken for a physical or occupied port and cannot be picked.
        if (name == state.original_user_com) {
            const std::string bridge =
                state.original_bridge_com.empty() ? peer : state.original_bridge_com;
            add(name, true, description, "текущий внешний COM, пара " + pair_text(name, bridge));
        } else if (name == state.original_bridge_com) {
            add(name, false, or_com0com(description),
                "служебный COM текущей пары " + pair_text(state.original_user_com, name));
        } else if (state.used_com_labels.contains(name)) {
            add(name, false, or_com0com(description), lookup(state.used_com_labels, name));
        } else if (used.contains(name)) {
            add(name, false, description, "уже назначен другому устройству");
        } else if (state.com0com_user_ports.contains(name)) {
            add(name, true, or_com0com(description),
                "внешняя сторона свободной пары " + pair_text(name, peer));
        } else if (state.com0com_peer_map.contains(name)) {
            add(name, false, or_com0com(description),
                "служебная сторона пары " + pair_text(peer, name));
        } else {
            add(name, false, description, "физический или занятый порт Windows");
        }
    }

    int suggested_pairs = 0;
    for (std::int64_t number = FIRST_PROPOSED_COM; number <= LAST_PROPOSED_USER_COM; number += 2) {
        const std::string user = format_com_number(number);
        const std::string bridge = format_com_number(number + 1);
        // Both halves must be free, in Windows and among the used COMs. If 21 is taken, 20 is
        // passed over too and the next candidate is 22 with 23; the pair is never shifted to 21
        // and 22.
        if (seen.contains(user) || used.contains(user) || used.contains(bridge) ||
            state.available_com_ports.contains(user) ||
            state.available_com_ports.contains(bridge)) {
            continue;
        }
        add(user, true, "", "свободный, будет создана пара " + user + " <-> " + bridge);
        // Only pairs really added count toward the limit, so skipped numbers do not shorten the
        // list.
        if (++suggested_pairs >= FUTURE_COM_PAIR_SUGGESTIONS) {
            break;
        }
    }

    // The configured COM may be absent from Windows at the moment; without this entry the dialog
    // could not show or keep the current choice.
    if (!state.original_user_com.empty() && !seen.contains(state.original_user_com)) {
        add(state.original_user_com, true, lookup(state.com_port_details, state.original_user_com),
            "текущий порт");
    }
    return options;
}

// Finds the bridge COM for a user COM, from the most settled answer to the least: the port's own
// bridge if the user COM is unchanged, the peer of an existing com0com pair, else a newly
// allocated name.
std::string recalculate_bridge_com(const Json& user_com, const PortDialogComState& state) {
    const std::string user = user_com.is_null() ? std::string() : com_name_of(user_com);
    if (user == state.original_user_com && !state.original_bridge_com.empty()) {
        return state.original_bridge_com;
    }
    if (state.com0com_user_ports.contains(user)) {
        // With no known peer the code falls through to allocation and does not return an empty
        // name.
        if (std::string peer = lookup(state.com0com_peer_map, user); !peer.empty()) {
            return peer;
        }
    }
    // The allocator gets used and present COMs together, because a configured COM may be missing
    // from Windows and a present one may belong to no configured port.
    std::set<std::string> taken = state.used_com_ports;
    taken.insert(state.available_com_ports.begin(), state.available_com_ports.end());
    return allocate_internal_com(user, taken);
}

namespace {

// One form field into its setting: a text as it stands, a switch as its truth, a number as a form
// field reads it.
void read_field(const Json& value, std::string& into) {
    into = as_text(value);
}
void read_field(const Json& value, bool& into) {
    into = value.is_boolean() ? value.get<bool>() : truth(value);
}
void read_field(const Json& value, std::int64_t& into) {
    into = form_integer(value);
}

}  // namespace

// Returns either result or error. Fields the form does not carry keep the defaults of
// PortSettings.
PortDialogCheck check_port_dialog_fields(const Json& fields, const PortDialogComState& state) {
    PortDialogCheck check;
    PortSettings port;
    try {
        // Reading comes first: a field that is not a number fails whatever else is wrong.
        for_each_port_setting(port, [&](const char* key, auto& member) {
            if (fields.is_object() && fields.contains(key)) {
                read_field(fields[key], member);
            }
        });
    } catch (const Error& e) {
        check.error = e.message();
        return check;
    }
    // Text settings are brought into form before the check, so the values checked are exactly the
    // ones returned. Non-text settings are skipped at compile time.
    for_each_port_field([&](const auto& field) {
        if constexpr (is_port_setting<decltype(field)> && is_text_field<decltype(field)>) {
            port.*field.member = text_in_form(port.*field.member, field.form);
        }
    });
    check.error = check_port_settings(port, state);
    if (check.error.empty()) {
        check.result = std::move(port);
    }
    return check;
}

// Returns the message of the first rule that fails, or "" when all pass. It changes nothing in the
// settings, so texts must already be in their stored form; parity, for instance, is compared with
// capital letters only.
std::string check_port_settings(const PortSettings& port, const PortDialogComState& state) {
    try {
        if (port.name.empty()) {
            throw ValueError("Укажите название порта.");
        }
        // The length is not taken from size(), which counts bytes: a Cyrillic letter takes two in
        // UTF-8.
        if (utf8::length(port.name) > PORT_NAME_MAX_CHARS) {
            throw ValueError("Название порта длиннее " + std::to_string(PORT_NAME_MAX_CHARS) +
                             " символов.");
        }
        if (port.host.empty()) {
            throw ValueError("Укажите IP WT32.");
        }
        if (port.tcp_port <= 0 || port.tcp_port > 65535) {
            throw ValueError("TCP порт должен быть в диапазоне 1...65535.");
        }
        // The original COMs go along so that the assignment can be judged against what the port
        // already holds; a refusal arrives as an exception and ends in the catch below.
        validate_portolan_assignment(port.user_com, port.bridge_com, state.used_com_ports,
                                     state.available_com_ports, state.com0com_user_ports,
                                     state.com0com_peer_map, state.original_user_com,
                                     state.original_bridge_com);
        if (port.parity != "N" && port.parity != "E" && port.parity != "O") {
            throw ValueError("Parity должен быть N, E или O.");
        }
        // This check returns its fault where the one above throws, so the message is thrown here
        // to leave by the same path.
        if (auto fault = line_setting_fault(port.baud, port.data_bits, port.stop_bits,
                                            port.idle_timeout_sec)) {
            throw ValueError(fault->message);
        }
    } catch (const Error& e) {
        return e.message();
    }
    return "";
}

}  // namespace portolan
