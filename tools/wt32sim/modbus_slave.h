// A small Modbus RTU slave: holding registers behind one unit id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portolan::wt32sim {

// CRC-16 of Modbus RTU (polynomial 0xA001 reflected, start 0xFFFF); sent low byte first.
std::uint16_t modbus_crc(std::string_view bytes);
// `pdu` with its CRC appended.
std::string with_crc(std::string pdu);

class ModbusSlave {
  public:
    static constexpr std::size_t REGISTER_COUNT = 32;

    // Register i starts as 0x0100 + i, so reads show recognisable values.
    explicit ModbusSlave(int unit);

    // The length of the request frame at the start of `pending` when its function code tells
    // it (3, 6, 16), else none (the frame ends at a pause on the line).
    static std::optional<std::size_t> frame_length(std::string_view pending);

    // Answers one request frame: functions 3 (read holding registers), 6 (write one) and 16
    // (write many), exceptions for other functions and bad addresses. No answer to a frame with
    // a bad CRC, to another unit, or to a broadcast (unit 0, which still writes).
    std::optional<std::string> handle(std::string_view frame);

    std::uint16_t reg(std::size_t index) const { return regs_.at(index); }
    void set_reg(std::size_t index, std::uint16_t value) { regs_.at(index) = value; }

  private:
    int unit_;
    std::vector<std::uint16_t> regs_;
};

}  // namespace portolan::wt32sim
