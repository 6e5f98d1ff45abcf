// The relay of one virtual pair: a detached process that owns two pseudo-terminals and copies
// bytes between their masters like a null-modem cable (relay_loop.h says what it promises), for as
// long as it runs. A side that no program holds has idle line settings, which any program's set-up
// changes, so a program's first set-up after its open succeeds at any settings, as on a driver
// pair.
#pragma once

#include "platform/comdir/pair_records.h"

namespace portolan::com0com {

// Detaches from the calling process (new session, every inherited descriptor closed except
// `ready_fd`), makes the two terminals, publishes the pair's record and links, then reports "ok"
// (or one line naming what failed) on `ready_fd`, closes it and relays until SIGTERM, SIGINT or
// SIGHUP. On its way out it removes its links and its record. Never returns.
[[noreturn]] void run_relay(platform::PairRecord record, int ready_fd);

}  // namespace portolan::com0com
