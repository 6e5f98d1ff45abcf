// Everything of the main window that a background thread may touch, also after the window is
// gone: the message queue, the configuration and its rows, the row table (each row's run-time
// record) and the closing flag. Workers and session callbacks own it through
// std::shared_ptr (callbacks through weak_ptr); they never hold the window itself.
//
// The row table owns the one lock (`port_state_lock` names it for the rows): it is re-entrant
// and a leaf (see lock_discipline.h). Take it with WindowLockGuard for each single read or change
// of the rows, and post, log, call sessions and start threads only after releasing it. The UI
// thread changes `ports`, rows and `_closing` only while holding it, so it may read them without;
// every other thread reads them holding it.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "app/records.h"
#include "control/config_migration.h"
#include "control/lock_discipline.h"
#include "control/message_queue.h"
#include "control/row_table.h"

namespace portolan {

struct AppState {
    MessageQueue msg_queue;
    RowTable runtime;
    std::recursive_mutex& port_state_lock = runtime.mutex();
    std::atomic<bool> _closing{false};

    // `cfg.ports` is the table (`ports`): rows in table order.
    MultiPortConfig cfg;

    std::vector<PortRow>& ports() { return cfg.ports; }
    const std::vector<PortRow>& ports() const { return cfg.ports; }

    // Any thread. Posting never waits.
    void thread_log(const std::string& text);
    void thread_status(std::optional<std::string> port_id = std::nullopt);

    // Any thread; each takes the lock itself.
    PortRow _find_port(const std::string& port_id) const;
    std::string _port_name(const std::string& port_id) const;
    // Whether a worker's outcome for the row still applies: not closing, the row exists, its
    // session is the very object `bridge`, its bridge settings equal `cfg`'s, and (when given)
    // `generation` is the session's current one.
    bool _result_is_current(const std::string& port_id, const PortConfig& cfg,
                            const BridgeSessionPtr& bridge,
                            std::optional<std::int64_t> generation = std::nullopt) const;

    // The session of a row, or none; takes the lock.
    BridgeSessionPtr bridge_of(const std::string& port_id) const;
};

using AppStatePtr = std::shared_ptr<AppState>;

}  // namespace portolan
