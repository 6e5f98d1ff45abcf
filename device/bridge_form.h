// BridgeForm: the body of POST /api/rs485-bridge, in its enable, legacy enable and disable forms.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/port_record.h"
#include "core/values.h"

namespace portolan {

// name=value fields in their order.
using BridgeForm = std::vector<std::pair<std::string, std::string>>;

// A row's parity as a device code: "N" -> "0", "E" -> "1", "O" -> "2" (upper-cased, not
// trimmed); anything else "0".
std::string bridge_parity_code(std::string_view parity);

// The 14 fields: mode "transparent_com", the row's baud, data_bits, parity code, stop_bits,
// tcp_port and idle_timeout_sec, then the seven gateway settings: the device's value (from
// `current`, the bridge status read before) when set, else the fallback. A device gateway value
// is set when true by the truth rule; `gateway_parity` also when it is a number or boolean (0 is
// "N", a real value). Every device value is converted to an integer before anything is sent: a
// value without integer reading fails with ValueError, a `current` that is no object with
// RuntimeError.
BridgeForm bridge_enable_form(const PortConfig& cfg, const Json& current);
// The enable form without `mode`, with `enabled` "1" appended.
BridgeForm bridge_legacy_form(const BridgeForm& enable_form);
// The one field `enabled` "0".
BridgeForm bridge_disable_form();

// name=value pairs joined with "&", names and values form-encoded.
std::string encode_bridge_form(const BridgeForm& form);

}  // namespace portolan
