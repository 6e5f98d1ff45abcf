// Reading the desktop's settings that the X desktop publishes (the XSETTINGS protocol).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace portolan::platform {

// The integer setting `name` (e.g. "Net/DoubleClickTime") from the raw settings property, or
// nothing when it is absent, not an integer, or the data is malformed.
std::optional<std::int32_t> xsettings_integer(const std::vector<unsigned char>& data,
                                              std::string_view name);

}  // namespace portolan::platform
