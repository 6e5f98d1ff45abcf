// Line settings on a pseudo-terminal, which keeps no parity and no character size of its own.
//
// The pseudo-terminal driver clears PARENB and forces CS8 and CREAD on every change. When a
// request differs from the terminal's current settings only in those bits, the change leaves the
// terminal as it was, and the C library takes that for a refused request (EINVAL) although the
// system call succeeded. A driver pair takes any settings, so such a request counts as applied.
#pragma once

#include <termios.h>

namespace portolan::platform::comm {

// Whether `fd` is a pseudo-terminal (either end, Unix98 or legacy), told by its device number.
bool is_pseudo_terminal(int fd);

// Whether a pseudo-terminal holding `held` carries out everything in `asked` that it can hold:
// equal but for the character size and parity bits the driver keeps to itself.
bool pty_holds(const termios& asked, const termios& held);

}  // namespace portolan::platform::comm
