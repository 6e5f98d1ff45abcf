// The ranges of a row's line settings and idle time-out. The port dialog, an import and a paste
// refuse a value outside them; a row loaded with one is kept as stored but never started, since
// its values would go to the device and to the internal COM port as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/port_record.h"

namespace portolan {

// The first value out of range, in form order (baud, data bits, stop bits, idle time-out).
struct LineSettingFault {
    std::string key;      // the record's key, e.g. "baud"
    std::int64_t value;   // the value as stored
    std::string message;  // the text the user reads, e.g. "Baud должен быть ..."
};

std::optional<LineSettingFault> line_setting_fault(std::int64_t baud, std::int64_t data_bits,
                                                   std::int64_t stop_bits,
                                                   std::int64_t idle_timeout_sec);
std::optional<LineSettingFault> line_setting_fault(const PortConfig& port);

}  // namespace portolan
