// The two pump threads of a session, the counters, the status notices and the failure path.
#include <chrono>
#include <cstdint>
#include <exception>

#include <utility>

#include "bridge/bridge_constants.h"
#include "bridge/portolan_bridge.h"
#include "core/errors.h"

namespace portolan {

namespace {

constexpr std::size_t kChunk = 512;

std::chrono::steady_clock::time_point deadline_after(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(seconds));
}

// Runs the closing notice however the pump body ends, also when a failure escapes it.
template <class Notice>
class ClosingNotice {
  public:
    explicit ClosingNotice(Notice notice) : notice_(std::move(notice)) {}
    ~ClosingNotice() {
        try {
            notice_();
        } catch (...) {
            // The pump is ending anyway; its thread wrapper reports nothing more to do.
        }
    }
    ClosingNotice(const ClosingNotice&) = delete;
    ClosingNotice& operator=(const ClosingNotice&) = delete;

  private:
    Notice notice_;
};

}  // namespace

void PortolanBridge::_serial_to_tcp(SerialPtr port, SocketPtr conn, EventPtr stop,
                                    std::int64_t gen) {
    if (!port || !conn || !stop) {
        throw AssertionError();
    }
    ClosingNotice notice([this] { _notify_status(true); });
    try {
        std::uint8_t buffer[kChunk];
        while (!stop->is_set()) {
            const std::size_t n = port->read_into(buffer, sizeof buffer);
            if (stop->is_set()) {
                break;  // bytes read after the stop belong to nobody
            }
            if (n == 0) {
                // Sleeps until bytes arrive or the port is closed (every stop and failure closes
                // it after setting the event), instead of waking every millisecond.
                port->wait_readable(PUMP_IDLE_WAIT_MAX_SEC);
                continue;
            }
            _add(Counter::com_rx, n, gen);
            conn->send_all(buffer, n, deadline_after(TCP_RECV_TIMEOUT_SEC));
            _add(Counter::tcp_tx, n, gen);
        }
    } catch (...) {
        _fail_session("COM -> TCP stopped: " + format_exception(std::current_exception()), port,
                      conn, stop, gen);
    }
}

void PortolanBridge::_tcp_to_serial(SerialPtr port, SocketPtr conn, EventPtr stop,
                                    std::int64_t gen) {
    if (!port || !conn || !stop) {
        throw AssertionError();
    }
    ClosingNotice notice([this] { _notify_status(true); });
    try {
        std::uint8_t buffer[kChunk];
        while (!stop->is_set()) {
            // Bytes that are already there are taken at once, so a busy connection costs one
            // system call per chunk. An idle one sleeps until something arrives or the socket is
            // shut down, then goes back to the stop test; a connection that timed out underneath
            // (keep-alive) raises like any other failure.
            const std::optional<std::size_t> got = conn->recv_now(buffer, sizeof buffer);
            if (stop->is_set()) {
                break;  // bytes received after the stop belong to nobody
            }
            if (!got) {
                conn->wait_readable(PUMP_IDLE_WAIT_MAX_SEC);
                continue;
            }
            const std::size_t n = *got;
            if (n == 0) {
                throw ConnectionError("TCP-соединение закрыто WT32");
            }
            _add(Counter::tcp_rx, n, gen);
            const std::size_t written = port->write(buffer, n);
            _add(Counter::com_tx, written, gen);
            if (written != n) {
                throw OSError("Неполная COM-запись: " + std::to_string(written) + " из " +
                              std::to_string(n) + " байт; сеанс закрыт");
            }
        }
    } catch (...) {
        _fail_session("TCP -> COM stopped: " + format_exception(std::current_exception()), port,
                      conn, stop, gen);
    }
}

void PortolanBridge::_add(Counter field, std::uint64_t amount, std::optional<std::int64_t> gen) {
    {
        std::lock_guard state(lock);
        if (gen && *gen != generation) {
            return;
        }
        switch (field) {
            case Counter::com_rx:
                com_rx += amount;
                break;
            case Counter::tcp_tx:
                tcp_tx += amount;
                break;
            case Counter::tcp_rx:
                tcp_rx += amount;
                if (amount != 0) {
                    last_tcp_rx_at = clock->now();
                }
                break;
            case Counter::com_tx:
                com_tx += amount;
                break;
        }
    }
    _notify_status(false);
}

void PortolanBridge::_notify_status(bool force) {
    const double now = clock->now();
    {
        std::lock_guard notify(status_notify_lock);
        if (!force && now - last_status_notify < STATUS_NOTIFY_INTERVAL_SEC) {
            return;
        }
        last_status_notify = now;
    }
    status_cb();
}

void PortolanBridge::_fail_session(const std::string& message, const SerialPtr& port,
                                   const SocketPtr& conn, const EventPtr& stop, std::int64_t gen) {
    {
        std::lock_guard state(lock);
        if (gen != generation || stop->is_set()) {
            return;
        }
        last_error = message;
        stop->set();
    }
    // The other pump may still be inside a send or receive: shut the socket down to wake it and
    // leave the descriptor to the last owner.
    if (conn) {
        conn->shutdown_both();
    }
    if (port) {
        port->close();
    }
    log(message);
}

}  // namespace portolan
