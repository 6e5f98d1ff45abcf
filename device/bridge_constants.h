// Constants of the device bridge rules.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/values.h"

namespace portolan {

// First words of the busy finding; also the Status text of a row whose device serves another
// client.
inline constexpr std::string_view BUSY_STATE_TEXT = "Устройство занято";

// Device bridge modes accepted as the transparent COM mode (compared trimmed and lower-cased).
inline constexpr std::array<std::string_view, 3> BRIDGE_ALLOWED_MODES = {
    "transparent_com", "rs485_bridge", "portolan"};

// BRIDGE_PARITY_TO_TEXT: the device parity code to the row's parity letter. The numbers 0, 1, 2
// (a real number or a boolean equal to one of them counts as that number) and the texts "0",
// "1", "2" exactly give "N", "E", "O"; any other value is not in the table.
std::optional<std::string> bridge_parity_to_text(const Json& code);

}  // namespace portolan
