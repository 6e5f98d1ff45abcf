// The rules that judge a device's bridge status (a BridgeStatus JSON object) against one row.
//
// Pure functions: no input or output, no state; any thread may call them. Values are read with
// the program's value rules (truth, text form, integer value). A status that is no object fails
// with RuntimeError at its first key lookup; a `parity` that is an array or object fails with
// ValueError. The row `cfg` is read through its members.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/constants.h"
#include "app/port_record.h"
#include "core/values.h"

namespace portolan {

// The wrong-mode text, the disabled-bridge text, or "" when the mode passes and the bridge is on.
std::string bridge_status_mode_problem(const Json& status);
// The busy text when the device reports a connected client, else "".
std::string bridge_busy_problem(const Json& status);

// Integer reading of a key: missing or unreadable values give `default_value`.
std::int64_t _status_int(const Json& status, const std::string& key,
                         std::int64_t default_value = 0);
// The row's member named `key` (baud, data_bits, stop_bits, tcp_port, idle_timeout_sec);
// `default_value` for any other key.
std::int64_t _cfg_int(const PortConfig& cfg, const std::string& key,
                      std::int64_t default_value = 0);
// The letter BRIDGE_PARITY_TO_TEXT gives a device parity code: the numbers 0, 1, 2 (a real
// number or a boolean equal to one counts as that number) and exactly the texts "0", "1", "2".
std::optional<std::string> bridge_parity_to_text(const Json& code);
// The device's parity as "N", "E" or "O".
std::string _status_parity_text(const Json& status);

// Mode finding first, then Baud, Data bits, Stop bits, TCP port, Idle timeout, Parity.
std::vector<std::string> bridge_config_mismatches(const Json& status, const PortConfig& cfg);
// "TCP-сервер WT32 не слушает порт" and/or "UART WT32 не готов".
std::vector<std::string> bridge_runtime_mismatches(const Json& status);
// Both lists, always both computed: the settings' findings, then what the bridge lacks at run time.
std::vector<std::string> bridge_all_mismatches(const Json& status, const PortConfig& cfg);
// The findings joined with "; ".
std::string bridge_mismatch_text(const std::vector<std::string>& mismatches);

}  // namespace portolan
