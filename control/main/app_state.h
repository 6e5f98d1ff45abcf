// Everything of the main window that a background thread may touch, also after the window is
// gone: the message queue, the device table (the rows, their run-time records and the one lock)
// and the closing flag. Workers and session callbacks own it through std::shared_ptr (callbacks
// through weak_ptr); they never hold the window itself.
//
// The rows and their records are reached only through the device table's methods, each of which
// takes its lock once; post, log, call sessions and start threads only outside them.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "app/records.h"
#include "control/common/message_queue.h"
#include "control/main/device_table.h"

namespace portolan {

struct AppState {
    MessageQueue msg_queue;
    DeviceTable devices;
    std::atomic<bool> _closing{false};

    // Any thread. Posting never waits.
    void thread_log(const std::string& text);
    void thread_status(std::optional<std::string> port_id = std::nullopt);

    // Any thread.
    PortRow _find_port(const std::string& port_id) const { return devices.find(port_id); }
    std::string _port_name(const std::string& port_id) const;
    // Whether a worker's outcome for the row still applies: not closing, the row exists, its
    // session is the very object `bridge`, its bridge settings equal `cfg`'s, and (when given)
    // `generation` is the session's current one.
    bool _result_is_current(const std::string& port_id, const PortConfig& cfg,
                            const BridgeSessionPtr& bridge,
                            std::optional<std::int64_t> generation = std::nullopt) const;
};

using AppStatePtr = std::shared_ptr<AppState>;

}  // namespace portolan
