#include "control/message_queue.h"

#include "control/lock_discipline.h"

namespace portolan {

namespace {
template <class... Fns>
struct Overload : Fns... {
    using Fns::operator()...;
};
}  // namespace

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

void MessageQueue::post(QueueMessage message) {
    require_window_lock_free("post");
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(message));
}

std::optional<QueueMessage> MessageQueue::try_take() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) {
        return std::nullopt;
    }
    QueueMessage message = std::move(items_.front());
    items_.pop_front();
    return message;
}

std::size_t MessageQueue::size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

}  // namespace portolan
