/*
 * Serves HTTP with one accepting thread and one thread per connection, each connection carrying a
 * single request. A connection thread reads the head and the body, passes the request to the
 * handler and sends the rendered answer, then shuts its socket down and marks itself done. The
 * accepting thread joins and removes the finished ones. The connection list, the done marks and
 * the stop flag are shared under one mutex.
 */
#include "tools/wt32sim/http_server.h"

#include <cstdio>

#include "core/values.h"

namespace portolan::wt32sim {

namespace {

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kMaxBody = 64 * 1024;

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        default:
            return "Status";
    }
}

// Builds the whole answer in memory. A chunked body is cut in two, so a client has to join the
// parts: "hello" goes out as a chunk of 2 bytes, "he", and one of 3, "llo", then the closing zero
// chunk.
std::string render(const HttpAnswer& answer) {
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) +
                      "\r\nContent-Type: " + answer.content_type + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : answer.headers) {
        out += name + ": " + value + "\r\n";
    }
    if (!answer.chunked) {
        return out + "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n" +
               answer.body;
    }
    out += "Transfer-Encoding: chunked\r\n\r\n";
    const std::size_t half = answer.body.size() / 2;
    for (const std::string& part : {answer.body.substr(0, half), answer.body.substr(half)}) {
        // A chunk of size zero would end the body early. A one-byte body has an empty first half,
        // and an empty body has two.
        if (!part.empty()) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx", part.size());
            out += std::string(size) + "\r\n" + part + "\r\n";
        }
    }
    return out + "0\r\n\r\n";
}

}  // namespace

// Names are stored in lower case, so ask in lower case. A missing header and an empty one look the
// same.
std::string HttpRequest::header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

SimHttpServer::SimHttpServer(const std::string& host, int port, Handler handler)
    : listener_(host, port), handler_(std::move(handler)) {
    accept_thread_ = std::thread([this] { run(); });
}

SimHttpServer::~SimHttpServer() {
    stop();
}

// Only shuts the sockets down; the entries stay until the accepting thread finds them done, and
// new clients are still accepted.
void SimHttpServer::drop_connections() {
    std::lock_guard lock(mu_);
    for (auto& c : connections_) {
        c.sock->shutdown_both();
    }
}

void SimHttpServer::stop() {
    {
        std::lock_guard lock(mu_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
    }
    // The accepting thread must be gone before the list is taken, or it could still add a
    // connection that nobody joins.
    listener_.shutdown();
    accept_thread_.join();
    // Taken out under the lock: drop_connections may run on another thread meanwhile.
    std::list<Connection> connections;
    {
        std::lock_guard lock(mu_);
        connections.swap(connections_);
    }
    for (auto& c : connections) {
        c.sock->shutdown_both();
    }
    // Joined without the mutex, because each connection thread needs it to set its done mark
    // before it can end.
    for (auto& c : connections) {
        c.thread.join();
    }
}

void SimHttpServer::run() {
    for (;;) {
        // The wait is bounded and runs without the mutex, so finished connections are cleared and
        // the stop flag is seen even when no client comes.
        auto accepted = listener_.accept(0.05);
        std::lock_guard lock(mu_);
        if (stopping_) {
            return;
        }
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (*it->done) {
                it->thread.join();
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        if (!accepted) {
            continue;
        }
        // The list entry and the thread share the socket and the mark, so both stay valid for
        // whichever lets go last.
        auto sock = std::make_shared<net::TcpSocket>(std::move(*accepted));
        auto done = std::make_shared<bool>(false);
        Connection& c = connections_.emplace_back(Connection{sock, {}, done});
        // The mutex is still held here, so the new thread cannot set its mark before its handle is
        // stored in the entry.
        c.thread = std::thread([this, sock, done] {
            try {
                serve(*sock);
            } catch (const std::exception&) {
                // The client went away; nothing to answer.
            }
            sock->shutdown_both();
            std::lock_guard lock(mu_);
            *done = true;
        });
    }
}

void SimHttpServer::serve(net::TcpSocket& sock) {
    sock.set_timeout(5.0);
    std::string data;
    char buf[4096];
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        // Checked before each read, so the data can reach 16384 + 4096 bytes before an unfinished
        // head is given up.
        if (data.size() > kMaxHead) {
            return;
        }
        const auto n = sock.recv_some(buf, sizeof buf);
        if (n == 0) {
            return;
        }
        data.append(buf, n);
    }
    HttpRequest request;
    const std::string head = data.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    const auto blank1 = request_line.find(' ');
    const auto blank2 = request_line.find(' ', blank1 + 1);
    if (blank1 == std::string::npos || blank2 == std::string::npos) {
        return;
    }
    request.method = request_line.substr(0, blank1);
    request.path = request_line.substr(blank1 + 1, blank2 - blank1 - 1);
    while (line_end != std::string::npos && line_end < head.size()) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        // On the last line line_end is npos; the length is then huge, substr stops at the end of
        // the head, and the loop ends.
        const std::string line = head.substr(start, line_end - start);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            // Splits at the first colon, so "Host: a:80" keeps "a:80" as its value. A repeated
            // name keeps the last value.
            request.headers[lower(strip(line.substr(0, colon)))] = strip(line.substr(colon + 1));
        }
    }
    // A request without Content-Length has an empty body.
    const auto length = integer_from_text(request.header("content-length")).value_or(0);
    // The sign is tested first, since a negative length would turn into a huge size in the cast.
    if (length < 0 || static_cast<std::size_t>(length) > kMaxBody) {
        return;
    }
    // Reads may have gone past the blank line, so the body starts with what is already here.
    request.body = data.substr(head_end + 4);
    while (request.body.size() < static_cast<std::size_t>(length)) {
        const auto n = sock.recv_some(buf, sizeof buf);
        if (n == 0) {
            return;
        }
        request.body.append(buf, n);
    }
    // Anything beyond the announced length is dropped.
    request.body.resize(static_cast<std::size_t>(length));
    const auto answer = handler_(request);
    // Without an answer from the handler, the connection closes with nothing sent.
    if (answer) {
        const std::string bytes = render(*answer);
        sock.send_all(bytes.data(), bytes.size());
    }
}

}  // namespace portolan::wt32sim
