// Session lifecycle: start, stop, snapshot.
#include "bridge/portolan_bridge.h"

#include <pthread.h>

#include <cmath>
#include <cstdio>

#include "bridge/bridge_constants.h"
#include "core/errors.h"
#include "platform/sched/cpu_rotation.h"

namespace portolan {

// An empty result means the identity is unknown: the record is no object, lacks the key or holds
// no usable text. observe_device_boot compares two ids only when both are non-empty, so an unknown
// one never ends a session.
std::string identity_text(const Json& record, const char* key) {
    if (!record.is_object()) {
        return "";
    }
    const auto it = record.find(key);
    return it == record.end() ? "" : text_or(*it, "");
}

// The object has to live in a shared_ptr from the beginning, because spawn_pump calls
// shared_from_this to let each pump hold the session.
std::shared_ptr<PortolanBridge> PortolanBridge::create(LogCallback log_cb, StatusCallback status_cb,
                                                       std::shared_ptr<const Clock> clock,
                                                       Connector connector,
                                                       std::optional<int> pump_cpu) {
    return std::make_shared<PortolanBridge>(Key{}, std::move(log_cb), std::move(status_cb),
                                            std::move(clock), std::move(connector), pump_cpu);
}

// A null clock or an empty connector falls back to the system clock and a plain TCP connect. The
// stop event exists from construction on, so snapshot and stop_event_set can read it before the
// first start.
PortolanBridge::PortolanBridge(Key, LogCallback log_cb, StatusCallback status_cb,
                               std::shared_ptr<const Clock> clock, Connector connector,
                               std::optional<int> pump_cpu)
    : log_cb(std::move(log_cb)),
      status_cb(std::move(status_cb)),
      clock(clock ? std::move(clock) : system_clock()),
      connector(connector ? std::move(connector) : Connector(&net::TcpSocket::connect)),
      pump_cpu(pump_cpu),
      stop_event(std::make_shared<Event>()) {}

PortolanBridge::~PortolanBridge() {
    // Only reached when no pump holds the session any more; a thread that a stop never waited
    // for (or the last pump itself, dropping the last reference) must not be joined here.
    for (PumpThread& t : threads) {
        if (t.thread.joinable()) {
            t.thread.detach();
        }
    }
}

bool PortolanBridge::start(const PortConfig& cfg, const Json& device_status,
                           const Event* cancel_event) {
    std::lock_guard life(lifecycle_lock);
    return _start_locked(cfg, device_status, cancel_event);
}

bool PortolanBridge::_start_locked(const PortConfig& cfg, const Json& device_status,
                                   const Event* cancel_event) {
    // Cancelled this early, the call changes nothing: the generation, the counters and the last
    // error stay as they were.
    if (cancel_event != nullptr && cancel_event->is_set()) {
        return false;
    }
    if (running_.load()) {
        if (!stop_event->is_set()) {
            return true;
        }
        // stop takes lifecycle_lock again on this same thread, so that lock must be a recursive
        // one.
        stop();  // the session failed: end it before opening a new one
    }
    const Json identity = device_status.is_object() ? device_status : Json::object();

    // Each session gets its own event. A pump that outlived its stop still holds the old one,
    // which stays set, so a new session cannot revive it.
    EventPtr new_stop = std::make_shared<Event>();
    {
        std::lock_guard state(lock);
        stop_event = new_stop;
        generation += 1;
        device_boot_id = identity_text(identity, "boot_id");
        device_id = identity_text(identity, "device_id");
        // Until the device has once reported this connection, a "not connected" answer may be
        // about the previous one and must not end the session.
        peer_confirmed.store(false);
        last_tcp_rx_at = 0.0;
        tcp_rx = tcp_tx = com_rx = com_tx = 0;
        last_error.clear();
        started_at = clock->now();
    }
    {
        std::lock_guard notify(status_notify_lock);
        last_status_notify = 0.0;
    }

    SerialPtr new_serial;
    SocketPtr new_sock;
    try {
        new_serial = std::make_shared<WinSerial>(cfg.bridge_com, cfg.baud, cfg.data_bits,
                                                 cfg.parity, cfg.stop_bits, true);
        new_serial->open();
        new_sock = std::make_shared<net::TcpSocket>(
            connector(cfg.host, static_cast<int>(cfg.tcp_port), BRIDGE_CONNECT_TIMEOUT_SEC));
        new_sock->set_keepalive(TCP_KEEPALIVE_IDLE_MS, TCP_KEEPALIVE_INTERVAL_MS);
        try {
            new_sock->set_nodelay(true);
        } catch (const OSError&) {
            // Without it every write still goes out, only possibly later.
        }
        new_sock->set_timeout(TCP_RECV_TIMEOUT_SEC);
        // The connect can block for up to its time-out, so the cancel is tested again before
        // anything is published. The generation has already grown by now, but running_ is still
        // false and no pump exists.
        if (cancel_event != nullptr && cancel_event->is_set()) {
            new_sock->close();
            new_serial->close();
            new_stop->set();
            return false;
        }
        serial = new_serial;
        sock = new_sock;
        running_.store(true);
    } catch (...) {
        if (new_sock) {
            new_sock->close();
        }
        if (new_serial) {
            new_serial->close();
        }
        serial = nullptr;
        sock = nullptr;
        running_.store(false);
        // The caller gets the original failure, with both handles closed and the session not
        // running.
        throw;
    }

    log("Bridge started: " + cfg.bridge_com + " <-> " + cfg.host + ":" +
        std::to_string(cfg.tcp_port));
    std::int64_t gen;
    {
        std::lock_guard state(lock);
        gen = generation;
    }
    spawn_pump("serial_to_tcp", &PortolanBridge::_serial_to_tcp, new_serial, new_sock, new_stop,
               gen);
    spawn_pump("tcp_to_serial", &PortolanBridge::_tcp_to_serial, new_serial, new_sock, new_stop,
               gen);
    _notify_status(true);
    return true;
}

void PortolanBridge::spawn_pump(
    const char* name, void (PortolanBridge::*body)(SerialPtr, SocketPtr, EventPtr, std::int64_t),
    const SerialPtr& port, const SocketPtr& conn, const EventPtr& stop, std::int64_t gen) {
    // std::thread has no join with a time limit, so _stop_locked waits on this event instead. It
    // is set after the body ends, also when the body throws.
    auto done = std::make_shared<Event>();
    // The captured self keeps the session alive until the pump ends, even after a stop has
    // detached the thread.
    std::thread thread([self = shared_from_this(), body, port, conn, stop, gen, done]() mutable {
        try {
            ((*self).*body)(std::move(port), std::move(conn), std::move(stop), gen);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bridge pump ended: %s\n", format_exception(e).c_str());
        } catch (...) {
            std::fprintf(stderr, "bridge pump ended by an unknown failure\n");
        }
        done->set();
    });
    ::pthread_setname_np(thread.native_handle(), name);
    if (pump_cpu) {
        // Only a placement: a refusal leaves the pump wherever the system puts it.
        platform::bind_to_cpu(thread.native_handle(), *pump_cpu);
    }
    threads.push_back(PumpThread{std::move(thread), std::move(done)});
}

std::optional<std::int64_t> PortolanBridge::stop(std::optional<std::int64_t> expected_generation) {
    // The shown writes to generation hold both lifecycle_lock and lock, so holding this one is
    // enough to read it here.
    std::lock_guard life(lifecycle_lock);
    // A caller that saw generation 7 cannot stop the session once it has moved to 8; it gets no
    // number back and nothing changes.
    if (expected_generation && *expected_generation != generation) {
        return std::nullopt;
    }
    _stop_locked();
    return generation;
}

void PortolanBridge::_stop_locked() {
    {
        std::lock_guard state(lock);
        // Both changes happen under the lock that _fail_session takes for its own test. The errors
        // that the shutdown below provokes in the pumps are therefore ignored and do not replace
        // last_error.
        generation += 1;
        stop_event->set();
    }
    if (sock) {
        // Wakes both pumps; the descriptor is released by whichever owner lets go last.
        sock->shutdown_both();
    }
    if (serial) {
        serial->close();
    }
    for (PumpThread& t : threads) {
        // The limit applies to each pump in turn, so two stuck pumps hold a stop, and
        // lifecycle_lock with it, for about two seconds.
        if (t.done->wait(PUMP_JOIN_TIMEOUT_SEC)) {
            t.thread.join();
        } else {
            t.thread.detach();  // it ends by itself: its stop event is set, its handles closed
        }
    }
    threads.clear();
    sock = nullptr;
    serial = nullptr;
    // Stopping an idle session still advances the generation and sends a notice, but logs nothing.
    if (running_.load()) {
        log("Bridge stopped");
    }
    running_.store(false);
    _notify_status(true);
}

BridgeSnapshot PortolanBridge::snapshot() const {
    std::lock_guard state(lock);
    const double now = clock->now();
    BridgeSnapshot s;
    s.running = running_.load();
    s.tcp_rx = static_cast<std::int64_t>(tcp_rx);
    s.tcp_tx = static_cast<std::int64_t>(tcp_tx);
    s.com_rx = static_cast<std::int64_t>(com_rx);
    s.com_tx = static_cast<std::int64_t>(com_tx);
    // Whole seconds, cut rather than rounded: 12.9 gives 12.
    s.uptime = s.running ? static_cast<std::int64_t>(std::trunc(now - started_at)) : 0;
    // A session whose pump failed stays running but not active until a stop or the next start
    // clears it away.
    s.active = s.running && !stop_event->is_set();
    s.last_error = last_error;
    s.generation = generation;
    s.device_boot_id = device_boot_id;
    s.peer_confirmed = peer_confirmed.load();
    s.last_tcp_rx_at = last_tcp_rx_at;
    return s;
}

// Runs the callback on the calling thread, which may be a pump or a thread holding lifecycle_lock,
// so the callback must not wait for another thread that needs to start or stop this session.
void PortolanBridge::log(const std::string& text) const {
    log_cb(text);
}

bool PortolanBridge::stop_event_set() const {
    std::lock_guard state(lock);
    return stop_event->is_set();
}

// The text survives a stop and is cleared by the next start that is not cancelled at its entry.
void PortolanBridge::set_last_error(const std::string& text) {
    std::lock_guard state(lock);
    last_error = text;
}

}  // namespace portolan
