// Run-time records that cross subsystems: a bridge session's snapshot and a row's last health.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/values.h"

namespace portolan {

// A consistent copy of one bridge session's state, in key order. Seconds are on the monotonic
// clock (steady_clock, as seconds with fractions).
struct BridgeSnapshot {
    bool running = false;
    std::int64_t tcp_rx = 0;
    std::int64_t tcp_tx = 0;
    std::int64_t com_rx = 0;
    std::int64_t com_tx = 0;
    std::int64_t uptime = 0;
    bool active = false;
    std::string last_error;
    std::int64_t generation = 0;
    std::string device_boot_id;
    bool peer_confirmed = false;
    double last_tcp_rx_at = 0.0;

    Json to_json() const;
};

// The last known health of one row, kept in memory by the window. Which keys are present depends
// on the writer (health check, failed start, duplicate address); absent keys are nullopt.
// `generation` is present-or-absent and, when present, may hold none (a check of a row without a
// session), hence the two layers.
struct HealthRecord {
    std::optional<bool> online;  // nullopt: missing or none, "not known to be offline"
    std::string message;
    bool blocking = false;
    std::string state;
    std::optional<double> checked_at;
    std::optional<std::int64_t> tcp_rx_baseline;
    std::optional<std::optional<std::int64_t>> generation;
    std::optional<double> last_check;
};

}  // namespace portolan
