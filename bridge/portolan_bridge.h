// The bridge session of one device row: the internal side of the row's COM pair, one TCP
// connection to the device's bridge port and two pump threads copying bytes between them.
//
// One object per row, reused for every start and stop. Sessions are numbered by `generation`;
// byte counts, failures and device evidence that belong to an older generation are dropped.
//
// Locks, always in this order: the re-entrant lifecycle lock (a whole start, stop or evidence
// check), then the state lock (short field updates and the snapshot). The status-notice lock is
// taken alone. No callback runs under the state lock or the status-notice lock; a snapshot never
// waits for a start or a stop.
//
// Ownership: the pump threads share the session, the port and the socket (shared_ptr), so a pump
// that a stop lets go after its wait keeps everything it touches alive. A stop or a failure only
// shuts the socket down and closes the port (both wake the pumps); the descriptors are released
// by their last owner, so a pump can never reach a descriptor reused by another session.
//
// Objects are made with create(). A running session keeps itself alive through its pumps until
// it is stopped: owners stop a session before they drop it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/event.h"
#include "app/records.h"
#include "core/values.h"
#include "bridge/win_serial.h"
#include "platform/net/tcp.h"

namespace portolan {

// What a start reads from a row: the internal COM side, its line settings and the device's bridge
// address. Any record with members of these names (the port record) can be passed to start().
struct BridgeTarget {
    std::string bridge_com;
    std::int64_t baud = 9600;
    std::int64_t data_bits = 8;
    std::string parity = "N";
    std::int64_t stop_bits = 1;
    std::string host;
    std::int64_t tcp_port = 4001;
};

class PortolanBridge : public std::enable_shared_from_this<PortolanBridge> {
    struct Key {};

  public:
    using LogCallback = std::function<void(const std::string&)>;
    using StatusCallback = std::function<void()>;
    using SerialPtr = std::shared_ptr<WinSerial>;
    using SocketPtr = std::shared_ptr<net::TcpSocket>;
    using EventPtr = std::shared_ptr<Event>;

    enum class Counter { com_rx, tcp_tx, tcp_rx, com_tx };

    static std::shared_ptr<PortolanBridge> create(LogCallback log_cb, StatusCallback status_cb);
    PortolanBridge(Key, LogCallback log_cb, StatusCallback status_cb);
    ~PortolanBridge();
    PortolanBridge(const PortolanBridge&) = delete;
    PortolanBridge& operator=(const PortolanBridge&) = delete;

    // True: the session is active (started now or already); false: the start was cancelled.
    // Raises the failure of the COM open or the connect (the session is then left not running).
    // `device_status` is the device's status document (null when none was read).
    template <class Config>
    bool start(const Config& cfg, const Json& device_status = Json(),
               const Event* cancel_event = nullptr) {
        return start_target(
            BridgeTarget{std::string(cfg.bridge_com), static_cast<std::int64_t>(cfg.baud),
                         static_cast<std::int64_t>(cfg.data_bits), std::string(cfg.parity),
                         static_cast<std::int64_t>(cfg.stop_bits), std::string(cfg.host),
                         static_cast<std::int64_t>(cfg.tcp_port)},
            device_status, cancel_event);
    }
    bool start_target(const BridgeTarget& cfg, const Json& device_status,
                      const Event* cancel_event);

    // None when `expected_generation` is given and is not current (nothing done); otherwise the
    // generation after the stop. Never call it on one of the session's own pump threads.
    std::optional<std::int64_t> stop(std::optional<std::int64_t> expected_generation = {});

    // Device evidence: true when this call stopped the session because the device rebooted,
    // another device answers (observe_device_boot) or the device dropped this session's client
    // after it had reported it (observe_device_peer).
    bool observe_device_boot(const Json& status, std::int64_t expected_generation);
    bool observe_device_peer(const Json& status, std::int64_t expected_generation);

    BridgeSnapshot snapshot() const;
    void log(const std::string& text) const;

    // For the orchestration: whether a session is open, whether its stop event is set, and the
    // failed start's error text.
    bool running() const { return running_.load(); }
    bool stop_event_set() const;
    void set_last_error(const std::string& text);

    // Session internals shared with the pumps; public so tests can drive them directly.
    bool _start_locked(const BridgeTarget& cfg, const Json& device_status,
                       const Event* cancel_event);
    void _stop_locked();
    void _add(Counter field, std::uint64_t amount, std::optional<std::int64_t> generation);
    void _notify_status(bool force = false);
    void _fail_session(const std::string& message, const SerialPtr& serial, const SocketPtr& sock,
                       const EventPtr& stop_event, std::int64_t generation);
    void _serial_to_tcp(SerialPtr serial, SocketPtr sock, EventPtr stop_event,
                        std::int64_t generation);
    void _tcp_to_serial(SerialPtr serial, SocketPtr sock, EventPtr stop_event,
                        std::int64_t generation);

  private:
    struct PumpThread {
        std::thread thread;
        std::shared_ptr<Event> done;
    };
    void spawn_pump(const char* name,
                    void (PortolanBridge::*body)(SerialPtr, SocketPtr, EventPtr, std::int64_t),
                    const SerialPtr& serial, const SocketPtr& sock, const EventPtr& stop_event,
                    std::int64_t generation);

    const LogCallback log_cb;
    const StatusCallback status_cb;
    EventPtr stop_event;              // replaced under both locks; read under either
    std::vector<PumpThread> threads;  // lifecycle lock
    SerialPtr serial;                 // lifecycle lock
    SocketPtr sock;                   // lifecycle lock
    mutable std::mutex lock;          // the state lock
    std::atomic<bool> running_{false};
    std::uint64_t tcp_rx = 0;
    std::uint64_t tcp_tx = 0;
    std::uint64_t com_rx = 0;
    std::uint64_t com_tx = 0;
    double started_at = 0.0;
    std::string last_error;
    std::mutex status_notify_lock;
    double last_status_notify = 0.0;
    std::recursive_mutex lifecycle_lock;
    std::int64_t generation = 0;
    std::string device_boot_id;
    std::string device_id;
    std::atomic<bool> peer_confirmed{false};
    double last_tcp_rx_at = 0.0;
};

// The text of a device identifier value: "" for a missing key, null, false, zero or an empty
// text, list or record; a text as it is, an integer in decimal, anything else its text form.
std::string identity_text(const Json& record, const char* key);

}  // namespace portolan
