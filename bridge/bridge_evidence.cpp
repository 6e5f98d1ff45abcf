// Device evidence: a session ends only on positive proof that the device side is gone.
#include "bridge/portolan_bridge.h"
#include "core/errors.h"

namespace portolan {

namespace {

constexpr const char* kRebootedText = "WT32 перезапущен: прежнее COM-соединение закрыто";
constexpr const char* kPeerClosedText = "WT32 закрыл COM-сеанс: ожидается новое соединение";

}  // namespace

bool PortolanBridge::observe_device_boot(const Json& status, std::int64_t expected_generation) {
    std::lock_guard life(lifecycle_lock);
    if (expected_generation != generation || !running_.load() || stop_event->is_set()) {
        return false;
    }
    const std::string new_boot_id = identity_text(status, "boot_id");
    const std::string new_device_id = identity_text(status, "device_id");
    std::string old_boot_id;
    std::string old_device_id;
    {
        std::lock_guard state(lock);
        old_boot_id = device_boot_id;
        old_device_id = device_id;
    }
    const bool device_changed =
        !old_device_id.empty() && !new_device_id.empty() && old_device_id != new_device_id;
    const bool boot_changed =
        !old_boot_id.empty() && !new_boot_id.empty() && old_boot_id != new_boot_id;
    if (!device_changed && !boot_changed) {
        return false;
    }
    set_last_error(kRebootedText);
    log(kRebootedText);
    _stop_locked();
    return true;
}

bool PortolanBridge::observe_device_peer(const Json& status, std::int64_t expected_generation) {
    std::lock_guard life(lifecycle_lock);
    if (expected_generation != generation || !running_.load() || stop_event->is_set()) {
        return false;
    }
    if (!status.is_object()) {
        // The client passes the bridge answer on unchecked; one that is not a record cannot be
        // read, and says nothing about this session.
        throw RuntimeError("WT32 bridge status must be an object");
    }
    const auto it = status.find("client_connected");
    if (it == status.end()) {
        return false;  // older firmware: no evidence either way
    }
    if (truth(*it)) {
        peer_confirmed.store(true);
        return false;
    }
    if (!peer_confirmed.load()) {
        return false;  // the device may not have registered this connection yet
    }
    set_last_error(kPeerClosedText);
    log(kPeerClosedText);
    _stop_locked();
    return true;
}

}  // namespace portolan
