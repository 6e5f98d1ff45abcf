// The bridge tests' way into a session's internals: counters, notices and the failure path
// driven directly, and whether the session's pumps have ended.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bridge/portolan_bridge.h"

namespace portolan {

struct BridgeTestAccess {
    using Counter = PortolanBridge::Counter;

    static void add(PortolanBridge& b, Counter field, std::uint64_t amount,
                    std::optional<std::int64_t> generation) {
        b._add(field, amount, generation);
    }
    static void notify_status(PortolanBridge& b, bool force = false) { b._notify_status(force); }
    static void fail_session(PortolanBridge& b, const std::string& message,
                             const std::shared_ptr<Event>& stop_event, std::int64_t generation) {
        b._fail_session(message, nullptr, nullptr, stop_event, generation);
    }
    // Whether every pump thread of the current session has finished its body (closing notice
    // included). Call it from the test thread while no start or stop runs.
    static bool pumps_done(PortolanBridge& b) {
        std::lock_guard life(b.lifecycle_lock);
        for (const auto& t : b.threads) {
            if (!t.done->is_set()) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace portolan
