// What the window's orchestration needs of one row's bridge session, so that it can be driven by
// the real session (PortolanBridge) or by a fake that keeps the same contract in tests.
//
// Contract: the generation grows by one at every start attempt and every stop; a stop that names
// an expected generation that is not current does nothing and gives none. A failed start leaves
// the session not running, with its error text as last_error; device-evidence checks stop only
// the generation they name. Every method may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/port_record.h"
#include "app/records.h"
#include "core/event.h"
#include "core/values.h"

namespace portolan {

class BridgeSession {
  public:
    virtual ~BridgeSession() = default;

    // True: the session is active (started now or already); false: `cancel_event` was set before
    // the session went live. Raises the failure of the COM open or the connect.
    // `device_status` is the device's status document (null when none was read).
    virtual bool start(const PortConfig& cfg, const Json& device_status = Json(),
                       const Event* cancel_event = nullptr) = 0;
    // None when `expected_generation` is given and is not current; otherwise the generation
    // after the stop.
    virtual std::optional<std::int64_t> stop(
        std::optional<std::int64_t> expected_generation = {}) = 0;
    // Device evidence: true when this call stopped the session (reboot or another device for
    // observe_device_boot, this session's client dropped for observe_device_peer).
    virtual bool observe_device_boot(const Json& status, std::int64_t expected_generation) = 0;
    virtual bool observe_device_peer(const Json& status, std::int64_t expected_generation) = 0;

    virtual BridgeSnapshot snapshot() const = 0;
    // Whether a session is open, whether its stop event is set (failed but not yet stopped).
    virtual bool running() const = 0;
    virtual bool stop_event_set() const = 0;
    virtual void set_last_error(const std::string& text) = 0;
    // One line through the session's log callback.
    virtual void log(const std::string& text) const = 0;
};

using BridgeSessionPtr = std::shared_ptr<BridgeSession>;

}  // namespace portolan
