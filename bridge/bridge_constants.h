// Bridge session tuning: serial read time-outs, TCP time-outs and keep-alive, status throttling.
#pragma once

#include <cstdint>

namespace portolan {

// Serial port and bridge TCP tuning. Seconds are fractional, milliseconds whole.
inline constexpr std::uint32_t SERIAL_READ_INTERVAL_TIMEOUT_MS = 1;
inline constexpr std::uint32_t SERIAL_READ_TOTAL_TIMEOUT_MS = 1;
inline constexpr double SERIAL_EMPTY_POLL_INTERVAL_SEC = 0.001;
inline constexpr double TCP_RECV_TIMEOUT_SEC = 0.25;
inline constexpr int TCP_KEEPALIVE_IDLE_MS = 5000;
inline constexpr int TCP_KEEPALIVE_INTERVAL_MS = 1000;
inline constexpr double STATUS_NOTIFY_INTERVAL_SEC = 0.1;

// Connect time-out of the bridge's TCP connection.
inline constexpr double BRIDGE_CONNECT_TIMEOUT_SEC = 5.0;
// How long a stop waits for each pump thread before letting it go.
inline constexpr double PUMP_JOIN_TIMEOUT_SEC = 1.0;
// Longest idle wait of a pump before it looks at its stop event again. A pump with nothing to
// move waits on its source (the COM port or the connection) and wakes at once when bytes come or
// the source is closed or shut down, which every stop and every failure does right after setting
// the stop event; the bound only covers a wake-up that never comes. It is long: two hundred idle
// pumps waking every few seconds were a tenth of an idle program's time.
inline constexpr double PUMP_IDLE_WAIT_MAX_SEC = 60.0;

}  // namespace portolan
