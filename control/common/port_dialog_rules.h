// The rules of the port dialog that need no toolkit: what the dialog knows of the machine's COM
// ports and of the other rows, the entries of its COM chooser, the internal COM it derives for a
// user COM, and the checks that turn the typed-in fields into a row's settings or refuse them
// with the text the user reads. The dialog calls them; so does the controller for rows that come
// from an import or the clipboard, so both judge a row alike.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/port_record.h"
#include "control/common/com_menu_option.h"
#include "core/values.h"

namespace portolan {

// The dialog's view of the COM world, normalised once when it opens and kept as a copy: later
// changes of the caller's inventory do not reach an open dialog. Every COM name is stripped and
// upper-cased.
struct PortDialogComState {
    std::map<std::string, std::string> com_port_details;  // name -> description (stripped)
    std::set<std::string> available_com_ports;            // names the machine knows
    std::set<std::string> used_com_ports;                 // names of the other rows
    std::map<std::string, std::string> used_com_labels;   // name -> the other row using it
    std::set<std::string> com0com_user_ports;             // user sides of existing pairs
    std::map<std::string, std::string> com0com_peer_map;  // each side -> the other side
    std::string original_user_com;                        // the row's pair when it opened
    std::string original_bridge_com;
};

// Builds the state from the row and the caller's collections (any JSON collection; null counts as
// empty). `com_ports` must be a list: anything else throws ValueError. Keys of the two label maps
// and of the peer map are taken as text, stripped and upper-cased; descriptions and labels are
// stripped; empty names are dropped from `com_ports` and `com0com_user_ports`.
PortDialogComState make_port_dialog_com_state(const Json& port, const Json& com_ports,
                                              const Json& com_port_details = nullptr,
                                              const Json& used_com_ports = nullptr,
                                              const Json& used_com_labels = nullptr,
                                              const Json& com0com_user_ports = nullptr,
                                              const Json& com0com_peer_map = nullptr);

// The chooser text of a COM name: the name, " - " and the description when there is one, then
// the note in round brackets when there is one.
std::string com_label(const Json& port, const std::string& description = "",
                      const std::string& note = "");

// The chooser's entries: every known name in COM order, annotated and enabled by the first
// matching rule (the row's own user COM, its own internal COM, a name another row uses, a free
// pair's user side, a free pair's internal side, any other Windows port), then at most
// FUTURE_COM_PAIR_SUGGESTIONS proposals of new even/odd pairs from COM20 upward that touch no
// known or used name, then the row's own user COM as "текущий порт" when it is not listed yet.
// Values are unique and never empty.
std::vector<ComMenuOption> build_user_com_options(const PortDialogComState& state);

// The internal COM for a user COM: the row's own internal COM when the user COM is the row's own,
// else the peer of an existing free pair, else a free name next to it (no name the machine or
// another row has). "" when the user COM is no COM name or no number is free.
std::string recalculate_bridge_com(const Json& user_com, const PortDialogComState& state);

// An integer field as both windows' forms read it: an integer, or a finite decimal number cut
// toward zero, always base ten ("010" is 10); booleans are 0 and 1. Anything else, the empty text
// included, throws ValueError with the toolkit's conversion text.
std::int64_t form_integer(const Json& value);

// Either the settings as read and normalised, or the text of the first check that failed.
struct PortDialogCheck {
    std::optional<PortSettings> result;
    std::string error;
};

// Judges the fields as typed. `fields` is an object holding the 12 setting keys; a missing key
// counts as the form's starting value ("", 0 or false). The five integer fields are read first, in
// form order, as a form field reads: an integer, or a finite decimal number cut toward zero
// ("9600.5" is 9600); any other text, the empty text included, fails with the toolkit's conversion
// text before any other check. The texts are then normalised as a stored row's are (name and host
// trimmed, the COM names and parity trimmed and upper case, the password kept exactly as typed)
// and judged by check_port_settings.
PortDialogCheck check_port_dialog_fields(const Json& fields, const PortDialogComState& state);

// The checks on settings in their normal form (a typed-in form once read, a row from a file or
// the clipboard), in this order: an empty name, a name too long, an empty host, a TCP port
// outside 1..65535, a COM pair that validate_portolan_assignment refuses (with the state's sets
// and the row's original pair), a parity that is not N, E or O, then the first of baud, data bits,
// stop bits and the idle time-out outside its range (line_setting_fault). The text of the first
// that fails, "" when all pass.
std::string check_port_settings(const PortSettings& port, const PortDialogComState& state);

}  // namespace portolan
