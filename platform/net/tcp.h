// Plain POSIX TCP for the device client, the bridge session and the test devices.
//
// Errors are the program's own kinds: a time limit that runs out is TimeoutError("timed out"),
// a refused/reset/aborted connection one of the ConnectionError kinds, anything else OSError with
// errno and its text. Writes never raise SIGPIPE (MSG_NOSIGNAL).
//
// Thread use: one thread may receive while another sends. Closing a socket that another thread
// is still using could hand its descriptor number to a new socket; owners that share a socket
// between threads call shutdown_both() to wake the users and let the last owner close it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "core/unique_fd.h"

namespace portolan::net {

class TcpSocket {
  public:
    TcpSocket() = default;
    explicit TcpSocket(int fd) noexcept : fd_(fd) {}
    TcpSocket(TcpSocket&&) noexcept = default;
    TcpSocket& operator=(TcpSocket&&) noexcept = default;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Resolves `host` (numeric or a name) and tries its IPv4/IPv6 addresses in turn, each attempt
    // limited to `timeout_sec`. Throws on failure (the last attempt's error). The connected
    // socket's send and receive time limit (set_timeout) is `timeout_sec`.
    static TcpSocket connect(const std::string& host, int port, double timeout_sec);

    bool valid() const noexcept { return fd_.valid(); }
    int fd() const noexcept { return fd_.get(); }

    // Time limit of every later send and receive (SO_RCVTIMEO / SO_SNDTIMEO); 0 means none.
    void set_timeout(double seconds);
    // SO_KEEPALIVE with TCP_KEEPIDLE / TCP_KEEPINTVL in milliseconds (rounded up to seconds).
    void set_keepalive(int idle_ms, int interval_ms);
    void set_nodelay(bool on);

    // Receives up to `size` bytes; returns 0 when the peer closed. Throws TimeoutError without a
    // code when the receive time limit runs out with nothing received; a connection lost to
    // unanswered keep-alive probes is TimeoutError with code ETIMEDOUT.
    std::size_t recv_some(void* buf, std::size_t size);
    // Receives what has already arrived, without waiting: none when nothing has (a loop that
    // waits on its own terms calls wait_readable then), 0 when the peer closed.
    std::optional<std::size_t> recv_now(void* buf, std::size_t size);
    // Sends every byte. With a deadline, the whole buffer must go before it (TimeoutError);
    // without one each single send is bounded by the socket's time limit.
    void send_all(const void* data, std::size_t size,
                  std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

    // Waits until a receive would not block (data, end of stream, an error or a shutdown) or
    // timeout_sec has passed.
    void wait_readable(double timeout_sec) const noexcept;

    // Both are idempotent and never throw.
    void shutdown_both() noexcept;
    void close() noexcept;
    int release() noexcept;

  private:
    UniqueFd fd_;
};

// A listening socket on a given address (tests, the device simulator's bridge port).
class TcpListener {
  public:
    TcpListener() = default;
    // Binds host:port (port 0 picks a free one) with SO_REUSEADDR and listens.
    TcpListener(const std::string& host, int port, int backlog = 16);
    TcpListener(TcpListener&&) noexcept = default;
    TcpListener& operator=(TcpListener&&) noexcept = default;

    int port() const noexcept { return port_; }
    bool valid() const noexcept { return sock_.valid(); }
    // Waits up to timeout_sec (negative: forever) for a connection; nullopt on time-out or after
    // shutdown().
    std::optional<TcpSocket> accept(double timeout_sec);
    // Wakes a waiting accept and stops listening; idempotent.
    void shutdown() noexcept;

  private:
    TcpSocket sock_;
    int port_ = 0;
};

}  // namespace portolan::net
