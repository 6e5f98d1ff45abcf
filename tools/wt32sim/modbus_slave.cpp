/*
 * Checks Modbus RTU requests and carries them out on an in-memory register table. The caller
 * gathers bytes from the line, asks frame_length where the first request ends, and passes that
 * slice to handle, which verifies the CRC and the unit, builds the answer and seals it through
 * with_crc. The registers are the state that lasts from one frame to the next. Nothing here takes
 * a lock, so callers must serialise access to a slave.
 */
#include "tools/wt32sim/modbus_slave.h"

namespace portolan::wt32sim {

std::uint16_t modbus_crc(std::string_view bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const char ch : bytes) {
        // Goes through unsigned char because a plain char may be signed, and a byte of 0x80 or
        // more would then also flip the high byte of crc.
        crc ^= static_cast<unsigned char>(ch);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

std::string with_crc(std::string pdu) {
    const std::uint16_t crc = modbus_crc(pdu);
    pdu += static_cast<char>(crc & 0xFF);
    pdu += static_cast<char>(crc >> 8);
    return pdu;
}

ModbusSlave::ModbusSlave(int unit) : unit_(unit), regs_(REGISTER_COUNT) {
    for (std::size_t i = 0; i < regs_.size(); ++i) {
        regs_[i] = static_cast<std::uint16_t>(0x0100 + i);
    }
}

namespace {

std::uint16_t word(std::string_view s, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(s[at]) << 8) |
                                      static_cast<unsigned char>(s[at + 1]));
}

void put_word(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}

}  // namespace

std::optional<std::size_t> ModbusSlave::frame_length(std::string_view pending) {
    if (pending.size() < 2) {
        return std::nullopt;
    }
    switch (static_cast<unsigned char>(pending[1])) {
        case 3:
        case 6:
            // Unit, function, two 16-bit words and the CRC: 1 + 1 + 2 + 2 + 2 = 8.
            return 8;
        case 16:
            if (pending.size() < 7) {
                return std::nullopt;
            }
            // Seven bytes up to and including the byte count, the data, then two of CRC: two
            // registers make 4 data bytes, so 13 in all.
            return 9 + static_cast<unsigned char>(pending[6]);
        default:
            return std::nullopt;
    }
}

std::optional<std::string> ModbusSlave::handle(std::string_view frame) {
    // Unit, function and CRC are the least a frame can hold; reading body[0] and body[1] below
    // relies on this.
    if (frame.size() < 4) {
        return std::nullopt;
    }
    const std::string_view body = frame.substr(0, frame.size() - 2);
    const std::uint16_t crc = modbus_crc(body);
    if (static_cast<unsigned char>(frame[frame.size() - 2]) != (crc & 0xFF) ||
        static_cast<unsigned char>(frame[frame.size() - 1]) != (crc >> 8)) {
        return std::nullopt;
    }
    const int unit = static_cast<unsigned char>(body[0]);
    if (unit != unit_ && unit != 0) {
        return std::nullopt;
    }
    const auto fn = static_cast<unsigned char>(body[1]);
    std::string reply(body.substr(0, 2));
    // An exception repeats the function with its top bit set, so a refused function 3 comes back
    // as 0x83 followed by the code.
    const auto exception = [&](char code) {
        return std::string{body[0], static_cast<char>(fn | 0x80), code};
    };
    std::string pdu;
    if (fn == 3 && body.size() == 6) {
        const auto addr = word(body, 2), count = word(body, 4);
        // The count is judged before the address range, so a count of 0 gives code 3 even at a bad
        // address.
        if (count < 1 || count > 125) {
            pdu = exception(3);
        } else if (addr + count > regs_.size()) {
            pdu = exception(2);
        } else {
            pdu = reply;
            pdu += static_cast<char>(count * 2);
            for (std::size_t i = addr; i < addr + count; ++i) {
                put_word(pdu, regs_[i]);
            }
        }
    } else if (fn == 6 && body.size() == 6) {
        const auto addr = word(body, 2);
        if (addr >= regs_.size()) {
            pdu = exception(2);
        } else {
            regs_[addr] = word(body, 4);
            pdu = std::string(body);
        }
    } else if (fn == 16 && body.size() >= 7) {
        const auto addr = word(body, 2), count = word(body, 4);
        const auto bytes = static_cast<unsigned char>(body[6]);
        if (count < 1 || count > 123 || bytes != count * 2 || body.size() != 7u + bytes) {
            pdu = exception(3);
        } else if (addr + count > regs_.size()) {
            pdu = exception(2);
        } else {
            // Registers change only after all the checks above, so a refused request writes none
            // of them.
            for (std::size_t i = 0; i < count; ++i) {
                regs_[addr + i] = word(body, 7 + 2 * i);
            }
            pdu = std::string(body.substr(0, 6));
        }
    } else {
        // Functions 3, 6 and 16 get here only when the frame has the wrong size for them, hence
        // code 3; other functions get code 1.
        pdu = exception(fn == 3 || fn == 6 || fn == 16 ? 3 : 1);
    }
    // Tested last, so that a broadcast has already done its write.
    if (unit == 0) {
        return std::nullopt;
    }
    return with_crc(std::move(pdu));
}

}  // namespace portolan::wt32sim
