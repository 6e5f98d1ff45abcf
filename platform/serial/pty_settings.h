// Line settings on a pseudo-terminal, which keeps no parity and no character size of its own.
//
// The pseudo-terminal driver clears PARENB and forces CS8 and CREAD on every change. When a
// request differs from the terminal's current settings only in those bits, the change leaves the
// terminal as it was, and the C library takes that for a refused request (EINVAL) although the
// system call succeeded. A driver pair takes any settings, so such a request counts as applied.
#pragma once

#include <termios.h>

#include <functional>

namespace portolan::platform::comm {

// Whether `fd` is a pseudo-terminal (either end, Unix98 or legacy), told by its device number.
bool is_pseudo_terminal(int fd);

// Whether a pseudo-terminal holding `held` carries out everything in `asked` that it can hold:
// equal but for the character size and parity bits the driver keeps to itself.
bool pty_holds(const termios& asked, const termios& held);

// The call that applies settings at once; tcsetattr(fd, TCSANOW, tio) unless a test stands in.
using ApplyCall = std::function<int(int fd, const termios& tio)>;

// Applies `tio` to the terminal `fd`, with what a pseudo-terminal cannot hold taken as applied.
// Another program may change the shared settings of a pseudo-terminal at the very moment of the
// request (a pair's relay gives a side that was let go its idle settings), so the C library's check
// finds a mix and refuses: the request is then made once more. Any other refusal, and every
// refusal on a real device, is false with errno set.
bool apply_settings(int fd, const termios& tio, const ApplyCall& apply = {});

}  // namespace portolan::platform::comm
