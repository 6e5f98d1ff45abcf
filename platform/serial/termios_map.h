// Translation between the Windows line-settings record and a terminal's termios.
#pragma once

#include <termios.h>

#include "platform/serial/comm.h"

namespace portolan::platform::comm {

// Fills the mapped fields of `dcb` from `tio` (DCBlength is left as it is).
void dcb_from_termios(const termios& tio, DCB& dcb);

// Applies `dcb` to `tio` in raw mode; returns false (errno EINVAL) for a speed, character size,
// parity or stop-bit code the terminal cannot take.
bool termios_from_dcb(const DCB& dcb, termios& tio);

}  // namespace portolan::platform::comm
