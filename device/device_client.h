// What the orchestration needs of a device's web API, so that it can be driven by the real client
// (WT32Client) or by a fake in tests. One object per worker job, used by one thread; every call
// blocks and raises its failure (see WT32Client for the kinds).
#pragma once

#include <memory>
#include <string>

#include "app/port_record.h"
#include "core/values.h"

namespace portolan {

// How long a start waits, by default, for the bridge to listen after writing the row's settings.
// Callers that need another limit pass their own to wait_bridge_listening.
inline constexpr double BRIDGE_LISTEN_WAIT_SEC = 8.0;

class DeviceClient {
  public:
    virtual ~DeviceClient() = default;

    // POST /login with the password.
    virtual void login() = 0;
    // GET /status: the DeviceStatus document.
    virtual Json get_status() = 0;
    // GET /api/rs485-bridge: the BridgeStatus document as sent.
    virtual Json get_bridge() = 0;
    // POST /api/rs485-bridge/disconnect; gives the answer text.
    virtual std::string disconnect_bridge_clients() = 0;
    // Polls until the bridge is enabled, listening and its UART ready; TimeoutError after
    // `timeout_sec`.
    virtual Json wait_bridge_listening(double timeout_sec = BRIDGE_LISTEN_WAIT_SEC) = 0;
    // Writes the row's line settings (enabled) or drops the bridge's clients (disabled).
    virtual std::string set_bridge(const PortConfig& cfg, bool enabled) = 0;
};

using DeviceClientPtr = std::unique_ptr<DeviceClient>;

}  // namespace portolan
