// Bridge session timing beyond the program-wide constants of app/constants.h.
#pragma once

#include "app/constants.h"

namespace portolan {

// Connect time-out of the bridge's TCP connection.
inline constexpr double BRIDGE_CONNECT_TIMEOUT_SEC = 5.0;
// How long a stop waits for each pump thread before letting it go.
inline constexpr double PUMP_JOIN_TIMEOUT_SEC = 1.0;
// Longest idle wait of a pump before it looks at its stop event again. A pump with nothing to
// move waits on its source (the COM port or the connection) and wakes at once when bytes come or
// the source is closed or shut down, which every stop and every failure does right after setting
// the stop event; the bound only covers a wake-up that never comes.
inline constexpr double PUMP_IDLE_WAIT_MAX_SEC = 5.0;

}  // namespace portolan
