/*
 * Turns a queue message into the text name of its kind by visiting the variant.
 */
#include "control/message_queue.h"

#include "core/overload.h"

namespace portolan {

// There is one handler per alternative and no catch-all, so a new message type added to
// QueueMessage does not compile until it gets a name here. UnknownMessage has no fixed name and
// returns the text it carries.
std::string message_kind(const QueueMessage& message) {
    return std::visit(
        Overload{[](const LogMessage&) -> std::string { return "log"; },
                 [](const StatusMessage&) -> std::string { return "status"; },
                 [](const StopResult&) -> std::string { return "stop_result"; },
                 [](const StartResult&) -> std::string { return "start_result"; },
                 [](const HealthResult&) -> std::string { return "health_result"; },
                 [](const RefreshPortsMessage&) -> std::string { return "refresh_ports"; },
                 [](const StartPortMessage&) -> std::string { return "start_port"; },
                 [](const RestoreFromTrayMessage&) -> std::string { return "restore_from_tray"; },
                 [](const ExitFromTrayMessage&) -> std::string { return "exit_from_tray"; },
                 [](const UnknownMessage& m) -> std::string { return m.kind; }},
        message);
}

}  // namespace portolan
