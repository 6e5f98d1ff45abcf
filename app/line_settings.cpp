#include "app/line_settings.h"

#include <limits>

namespace portolan {

namespace {

// The line settings record holds the rate in an unsigned 32-bit field: a larger number would be
// cut to another rate there while the device got the number whole.
constexpr std::int64_t BAUD_MAX = std::numeric_limits<std::uint32_t>::max();
// The character sizes a serial line knows.
constexpr std::int64_t DATA_BITS_MIN = 5;
constexpr std::int64_t DATA_BITS_MAX = 8;

}  // namespace

std::optional<LineSettingFault> line_setting_fault(std::int64_t baud, std::int64_t data_bits,
                                                   std::int64_t stop_bits,
                                                   std::int64_t idle_timeout_sec) {
    if (baud < 1 || baud > BAUD_MAX) {
        return LineSettingFault{
            "baud", baud, "Baud должен быть в диапазоне 1..." + std::to_string(BAUD_MAX) + "."};
    }
    if (data_bits < DATA_BITS_MIN || data_bits > DATA_BITS_MAX) {
        return LineSettingFault{"data_bits", data_bits,
                                "Data bits должен быть в диапазоне " +
                                    std::to_string(DATA_BITS_MIN) + "..." +
                                    std::to_string(DATA_BITS_MAX) + "."};
    }
    if (stop_bits != 1 && stop_bits != 2) {
        return LineSettingFault{"stop_bits", stop_bits, "Stop bits должен быть 1 или 2."};
    }
    if (idle_timeout_sec < 0) {
        return LineSettingFault{"idle_timeout_sec", idle_timeout_sec,
                                "Idle timeout не может быть меньше 0."};
    }
    return std::nullopt;
}

std::optional<LineSettingFault> line_setting_fault(const PortConfig& port) {
    return line_setting_fault(port.baud, port.data_bits, port.stop_bits, port.idle_timeout_sec);
}

}  // namespace portolan
