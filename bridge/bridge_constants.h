// Timing and tuning of the COM port and the bridge session.
#pragma once

#include <cstdint>

namespace portolan {

// COM read time-outs when a port is opened for blocking reads.
inline constexpr std::uint32_t SERIAL_READ_INTERVAL_TIMEOUT_MS = 1;
inline constexpr std::uint32_t SERIAL_READ_TOTAL_TIMEOUT_MS = 1;
// Pause of the COM-to-TCP pump after a COM read that returned no bytes.
inline constexpr double SERIAL_EMPTY_POLL_INTERVAL_SEC = 0.001;
// Time limit of every receive and send on the bridge's TCP connection once it is connected.
inline constexpr double TCP_RECV_TIMEOUT_SEC = 0.25;
inline constexpr int TCP_KEEPALIVE_IDLE_MS = 5000;
inline constexpr int TCP_KEEPALIVE_INTERVAL_MS = 1000;
// Shortest spacing of two unforced status notices of one session.
inline constexpr double STATUS_NOTIFY_INTERVAL_SEC = 0.1;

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
