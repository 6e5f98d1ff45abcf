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
// Time (status throttling, uptime, the last receive) is read from the clock given to create(),
// and the TCP connection is opened by the connector given there, so tests can drive both.
//
// The two pumps of a session wake each other on every request and answer. When create() is given
// a processor, both run on it, so a hand-off never waits for an idle processor to wake up.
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

#include "app/port_record.h"
#include "app/records.h"
#include "bridge/bridge_session.h"
#include "bridge/win_serial.h"
#include "core/clock.h"
#include "core/event.h"
#include "core/values.h"
#include "platform/net/tcp.h"

namespace portolan {

// Reached by the bridge tests only: drives the session's internals directly.
struct BridgeTestAccess;

class PortolanBridge final : public BridgeSession,
                             public std::enable_shared_from_this<PortolanBridge> {
    struct Key {};

  public:
    using LogCallback = std::function<void(const std::string&)>;
    using StatusCallback = std::function<void()>;
    // Opens the session's TCP connection to host:port within timeout_sec, or throws.
    using Connector =
        std::function<net::TcpSocket(const std::string& host, int port, double timeout_sec)>;

    // `clock` defaults to the system's monotonic clock, `connector` to a plain TCP connect;
    // without `pump_cpu` the pumps run wherever the system puts them.
    static std::shared_ptr<PortolanBridge> create(
        LogCallback log_cb, StatusCallback status_cb,
        std::shared_ptr<const Clock> clock = system_clock(), Connector connector = {},
        std::optional<int> pump_cpu = std::nullopt);
    PortolanBridge(Key, LogCallback log_cb, StatusCallback status_cb,
                   std::shared_ptr<const Clock> clock, Connector connector,
                   std::optional<int> pump_cpu);
    ~PortolanBridge() override;
    PortolanBridge(const PortolanBridge&) = delete;
    PortolanBridge& operator=(const PortolanBridge&) = delete;

    // Reads the row's bridge_com, baud, data_bits, parity, stop_bits, host and tcp_port. True:
    // the session is active (started now or already); false: the start was cancelled. Raises the
    // failure of the COM open or the connect (the session is then left not running).
    bool start(const PortConfig& cfg, const Json& device_status = Json(),
               const Event* cancel_event = nullptr) override;

    // Never call it on one of the session's own pump threads.
    std::optional<std::int64_t> stop(std::optional<std::int64_t> expected_generation = {}) override;

    bool observe_device_boot(const Json& status, std::int64_t expected_generation) override;
    bool observe_device_peer(const Json& status, std::int64_t expected_generation) override;

    BridgeSnapshot snapshot() const override;
    void log(const std::string& text) const override;

    bool running() const override { return running_.load(); }
    bool stop_event_set() const override;
    void set_last_error(const std::string& text) override;

  private:
    friend struct BridgeTestAccess;

    using SerialPtr = std::shared_ptr<WinSerial>;
    using SocketPtr = std::shared_ptr<net::TcpSocket>;
    using EventPtr = std::shared_ptr<Event>;

    enum class Counter { com_rx, tcp_tx, tcp_rx, com_tx };

    struct PumpThread {
        std::thread thread;
        std::shared_ptr<Event> done;
    };

    bool _start_locked(const PortConfig& cfg, const Json& device_status, const Event* cancel_event);
    void _stop_locked();
    void _add(Counter field, std::uint64_t amount, std::optional<std::int64_t> generation);
    void _notify_status(bool force = false);
    void _fail_session(const std::string& message, const SerialPtr& serial, const SocketPtr& sock,
                       const EventPtr& stop_event, std::int64_t generation);
    void _serial_to_tcp(SerialPtr serial, SocketPtr sock, EventPtr stop_event,
                        std::int64_t generation);
    void _tcp_to_serial(SerialPtr serial, SocketPtr sock, EventPtr stop_event,
                        std::int64_t generation);
    void spawn_pump(const char* name,
                    void (PortolanBridge::*body)(SerialPtr, SocketPtr, EventPtr, std::int64_t),
                    const SerialPtr& serial, const SocketPtr& sock, const EventPtr& stop_event,
                    std::int64_t generation);

    const LogCallback log_cb;
    const StatusCallback status_cb;
    const std::shared_ptr<const Clock> clock;
    const Connector connector;
    const std::optional<int> pump_cpu;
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
