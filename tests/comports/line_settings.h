// The line settings a test program asks of a side of a pair.
#pragma once

#include <termios.h>

#include <cstdint>

namespace portolan::testing {

// Speed (9600, 38400 or 115200), character size, parity ('N', 'E' or 'O') and stop bits.
struct LineSettings {
    const char* name;
    std::uint32_t baud;
    int data_bits;
    char parity;
    int stop_bits;
};

inline speed_t speed_code(std::uint32_t baud) {
    return baud == 9600 ? B9600 : baud == 38400 ? B38400 : B115200;
}

}  // namespace portolan::testing
