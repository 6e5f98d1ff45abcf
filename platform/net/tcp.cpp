#include "platform/net/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "core/errors.h"

namespace portolan::net {

namespace {

// The socket layer's own text carries no prefix: "ConnectionRefusedError: [Errno 111] Connection
// refused", "TimeoutError: timed out".
[[noreturn]] void raise_errno(int code) {
    // The operation's own time limit carries no code; a connection that timed out underneath
    // (keep-alive probes or retransmissions unanswered) is a lost connection and keeps its code,
    // so a caller that loops on time limits can tell the two apart.
    if (code == EAGAIN || code == EWOULDBLOCK) {
        throw TimeoutError("timed out");
    }
    std::rethrow_exception(os_error(code, os_error_text(code)));
}

timeval to_timeval(double seconds) {
    timeval tv{};
    if (seconds > 0) {
        tv.tv_sec = static_cast<time_t>(seconds);
        tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
        if (tv.tv_sec == 0 && tv.tv_usec == 0) {
            tv.tv_usec = 1;
        }
    }
    return tv;
}

int poll_ms(double seconds) {
    if (seconds < 0) {
        return -1;
    }
    return static_cast<int>(std::ceil(seconds * 1000.0));
}

// Waits for a connect already under way to end and gives its outcome.
void finish_connect(int fd, double timeout_sec) {
    pollfd p{fd, POLLOUT, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, poll_ms(timeout_sec));
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) {
        throw TimeoutError("timed out");
    }
    if (rc < 0) {
        raise_errno(errno);
    }
    int soerr = 0;
    socklen_t len = sizeof soerr;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
    if (soerr != 0) {
        raise_errno(soerr);
    }
}

// One connect bounded by timeout_sec; returns the connected descriptor or throws. The socket's
// own send time limit bounds the connect, so a connect costs no waiting and no mode switching
// calls of its own (a health check connects three times); the limit stays for sends and
// receives.
int connect_one(const addrinfo* ai, double timeout_sec) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        raise_errno(errno);
    }
    TcpSocket guard(fd);
    // No limit would mean no end: a limit of zero or less ends at once, as a zero wait does.
    const double limit = timeout_sec > 0 ? timeout_sec : 1e-6;
    guard.set_timeout(limit);
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
        if (errno == EINPROGRESS) {
            throw TimeoutError("timed out");  // the send time limit ran out
        }
        if (errno != EINTR) {
            raise_errno(errno);
        }
        finish_connect(fd, limit);  // a signal came; the connect goes on underneath
    }
    return guard.release();
}

}  // namespace

namespace {

// A host written as an address needs no resolver: getaddrinfo would still read the system's
// resolver files, and every health check connects three times.
std::optional<TcpSocket> connect_numeric(const std::string& host, int port, double timeout_sec) {
    if (port < 0 || port > 65535) {
        return std::nullopt;  // the resolver gives the usual answer for it
    }
    addrinfo ai{};
    ai.ai_socktype = SOCK_STREAM;
    ai.ai_protocol = IPPROTO_TCP;
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        ai.ai_family = AF_INET;
        ai.ai_addr = reinterpret_cast<sockaddr*>(&v4);
        ai.ai_addrlen = sizeof v4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        ai.ai_family = AF_INET6;
        ai.ai_addr = reinterpret_cast<sockaddr*>(&v6);
        ai.ai_addrlen = sizeof v6;
    } else {
        return std::nullopt;
    }
    return TcpSocket(connect_one(&ai, timeout_sec));
}

}  // namespace

TcpSocket TcpSocket::connect(const std::string& host, int port, double timeout_sec) {
    if (std::optional<TcpSocket> direct = connect_numeric(host, port, timeout_sec)) {
        return std::move(*direct);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
    if (rc != 0) {
        // Name resolution has its own family of codes; its text names the reason.
        throw OSError(rc, ::gai_strerror(rc));
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(res, &::freeaddrinfo);
    std::exception_ptr last;
    for (const addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
        try {
            return TcpSocket(connect_one(ai, timeout_sec));
        } catch (...) {
            last = std::current_exception();
        }
    }
    if (last) {
        std::rethrow_exception(last);
    }
    throw OSError("getaddrinfo returned no address");
}

void TcpSocket::set_timeout(double seconds) {
    const timeval tv = to_timeval(seconds);
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        raise_errno(errno);
    }
}

void TcpSocket::set_keepalive(int idle_ms, int interval_ms) {
    const int on = 1;
    const int idle = std::max(1, (idle_ms + 999) / 1000);
    const int intvl = std::max(1, (interval_ms + 999) / 1000);
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
        ::setsockopt(fd_.get(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
        ::setsockopt(fd_.get(), IPPROTO_TCP, TCP_KEEPINTVL, &intvl, sizeof intvl) != 0) {
        raise_errno(errno);
    }
}

void TcpSocket::set_nodelay(bool on) {
    const int v = on ? 1 : 0;
    if (::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) != 0) {
        raise_errno(errno);
    }
}

namespace {

// One receive; none when it would block (MSG_DONTWAIT) or the time limit ran out (blocking).
std::optional<std::size_t> receive(int fd, void* buf, std::size_t size, int flags) {
    for (;;) {
        const ssize_t n = ::recv(fd, buf, size, flags);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return std::nullopt;
        }
        if (errno != EINTR) {
            raise_errno(errno);
        }
    }
}

}  // namespace

std::optional<std::size_t> TcpSocket::recv_now(void* buf, std::size_t size) {
    return receive(fd_.get(), buf, size, MSG_DONTWAIT);
}

std::size_t TcpSocket::recv_some(void* buf, std::size_t size) {
    if (const auto n = receive(fd_.get(), buf, size, 0)) {
        return *n;
    }
    throw TimeoutError("timed out");
}

void TcpSocket::send_all(const void* data, std::size_t size,
                         std::optional<std::chrono::steady_clock::time_point> deadline) {
    const auto* p = static_cast<const char*>(data);
    const int flags = MSG_NOSIGNAL | (deadline ? MSG_DONTWAIT : 0);
    while (size > 0) {
        // Try first: on a connection with room to send, waiting would only cost a system call.
        const ssize_t n = ::send(fd_.get(), p, size, flags);
        if (n >= 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (!deadline || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            raise_errno(errno);
        }
        const auto left = *deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            throw TimeoutError("timed out");
        }
        pollfd pfd{fd_.get(), POLLOUT, 0};
        const int rc = ::poll(
            &pfd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        if (rc == 0) {
            throw TimeoutError("timed out");
        }
        if (rc < 0 && errno != EINTR) {
            raise_errno(errno);
        }
    }
}

void TcpSocket::wait_readable(double timeout_sec) const noexcept {
    if (!fd_.valid()) {
        return;
    }
    pollfd p{fd_.get(), POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, poll_ms(timeout_sec));
    } while (rc < 0 && errno == EINTR);
}

void TcpSocket::shutdown_both() noexcept {
    if (fd_.valid()) {
        ::shutdown(fd_.get(), SHUT_RDWR);
    }
}

void TcpSocket::close() noexcept {
    fd_.reset();
}

int TcpSocket::release() noexcept {
    return fd_.release();
}

TcpListener::TcpListener(const std::string& host, int port, int backlog) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        throw ValueError("not an IPv4 address: " + host);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        raise_errno(errno);
    }
    TcpSocket sock(fd);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        raise_os_error("bind " + host + ":" + std::to_string(port), errno);
    }
    if (::listen(fd, backlog) != 0) {
        raise_errno(errno);
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    sock_ = std::move(sock);
}

std::optional<TcpSocket> TcpListener::accept(double timeout_sec) {
    if (!sock_.valid()) {
        return std::nullopt;
    }
    pollfd p{sock_.fd(), POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, poll_ms(timeout_sec));
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0 || (p.revents & POLLIN) == 0) {
        return std::nullopt;
    }
    const int fd = ::accept4(sock_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    return TcpSocket(fd);
}

void TcpListener::shutdown() noexcept {
    sock_.shutdown_both();
}

}  // namespace portolan::net
