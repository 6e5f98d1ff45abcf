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

// The kind's text: "log", "status", "stop_result", "start_result", "health_result",
// "refresh_ports", "start_port", "restore_from_tray", "exit_from_tray", or the unknown kind.
std::string message_kind(const QueueMessage& message);

}  // namespace portolan
