// The messages through which other threads reach the main window, one typed payload per kind,
// and the worker results the message pump applies.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/port_record.h"
#include "app/records.h"
#include "bridge/bridge_session.h"
#include "core/event.h"

namespace portolan {

// A health check's request token: compared by identity only.
struct HealthToken {};
using HealthTokenPtr = std::shared_ptr<const HealthToken>;
using CancelSignal = std::shared_ptr<Event>;

struct StartResult {
    CancelSignal cancel;
    std::string port_id;
    PortConfig cfg;
    BridgeSessionPtr bridge;
    std::optional<std::int64_t> generation;
    std::optional<std::string> error;  // present after a failure
    std::optional<std::string> state;  // present after a failure, when the worker set one
};

struct StopResult {
    std::string port_id;
    PortConfig cfg;
    BridgeSessionPtr bridge;
    std::optional<std::int64_t> generation;
    bool restart_after = false;
};

struct HealthResult {
    std::string port_id;
    HealthTokenPtr request;
    bool invalidated = false;
    std::optional<std::int64_t> generation;
    std::optional<std::int64_t> checked_generation;
    PortConfig cfg;
    BridgeSessionPtr bridge;
    // online, message, blocking, state, checked_at, tcp_rx_baseline as the worker built them.
    HealthRecord health;
};

struct LogMessage {
    std::string text;
};
struct StatusMessage {
    std::optional<std::string> port_id;
};
struct RefreshPortsMessage {};
struct StartPortMessage {
    std::string port_id;
};
struct RestoreFromTrayMessage {};
struct ExitFromTrayMessage {};
// A kind the pump does not know: taken from the queue and ignored.
struct UnknownMessage {
    std::string kind;
};

using QueueMessage = std::variant<LogMessage, StatusMessage, StopResult, StartResult, HealthResult,
                                  RefreshPortsMessage, StartPortMessage, RestoreFromTrayMessage,
                                  ExitFromTrayMessage, UnknownMessage>;

// Each payload names its kind once; a window's own payloads add theirs beside them.
inline std::string kind_of(const LogMessage&) {
    return "log";
}
inline std::string kind_of(const StatusMessage&) {
    return "status";
}
inline std::string kind_of(const StopResult&) {
    return "stop_result";
}
inline std::string kind_of(const StartResult&) {
    return "start_result";
}
inline std::string kind_of(const HealthResult&) {
    return "health_result";
}
inline std::string kind_of(const RefreshPortsMessage&) {
    return "refresh_ports";
}
inline std::string kind_of(const StartPortMessage&) {
    return "start_port";
}
inline std::string kind_of(const RestoreFromTrayMessage&) {
    return "restore_from_tray";
}
inline std::string kind_of(const ExitFromTrayMessage&) {
    return "exit_from_tray";
}
inline std::string kind_of(const UnknownMessage& message) {
    return message.kind;
}

// The kind's text of a message of either window's queue.
template <class Message>
std::string message_kind(const Message& message) {
    return std::visit([](const auto& payload) { return kind_of(payload); }, message);
}

}  // namespace portolan
