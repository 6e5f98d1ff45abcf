/*
 * Accepts connections one at a time on a background thread, reads one HTTP request from each,
 * records it and plays back the next queued reply byte for byte. Test threads queue replies and
 * read the record while that thread runs, so the queue, the record and the stop flag share one
 * mutex. Destruction sets the flag, wakes a delayed reply, shuts the listener down and then joins.
 */
#include "tests/device/raw_server.h"

#include <chrono>

#include "core/errors.h"
#include "core/values.h"

namespace portolan::test {

RawServer::RawServer(const std::string& host) : listener_(host, 0) {
    // The thread starts in the body, after every member it uses has been initialised.
    thread_ = std::thread([this] { run(); });
}

RawServer::~RawServer() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    listener_.shutdown();
    thread_.join();
}

void RawServer::reply(Reply r) {
    std::lock_guard lock(mu_);
    replies_.push_back(std::move(r));
}

std::string RawServer::answer(int status, const std::string& body,
                              const std::string& extra_headers) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + extra_headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::vector<std::string> RawServer::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

bool RawServer::sleep(double seconds) {
    std::unique_lock lock(mu_);
    return !cv_.wait_for(lock, std::chrono::duration<double>(seconds),
                         [this] { return stopping_; });
}

void RawServer::run() {
    for (;;) {
        {
            std::lock_guard lock(mu_);
            if (stopping_) {
                return;
            }
        }
        // Coming back without a socket leads to another look at the stop flag, so an idle server
        // can still be joined.
        auto sock = listener_.accept(0.05);
        if (!sock) {
            continue;
        }
        try {
            serve(*sock);
        } catch (const std::exception&) {
            // The client went away; the next connection is served as usual.
        }
    }
}

void RawServer::serve(net::TcpSocket& sock) {
    sock.set_timeout(2.0);
    std::string request;
    char buf[4096];
    std::size_t head_end;
    while ((head_end = request.find("\r\n\r\n")) == std::string::npos) {
        const auto n = sock.recv_some(buf, sizeof buf);
        if (n == 0) {
            break;
        }
        request.append(buf, n);
    }
    if (head_end != std::string::npos) {
        std::size_t length = 0;
        const auto pos = request.find("Content-Length: ");
        if (pos != std::string::npos && pos < head_end) {
            // 16 is the length of "Content-Length: ". With the blank line at 50 and a length of
            // 11, reading goes on until 65 bytes are held.
            length = static_cast<std::size_t>(std::stoul(request.substr(pos + 16)));
        }
        while (request.size() < head_end + 4 + length) {
            const auto n = sock.recv_some(buf, sizeof buf);
            if (n == 0) {
                break;
            }
            request.append(buf, n);
        }
    }
    Reply reply;
    {
        std::lock_guard lock(mu_);
        // Recorded before anything is sent, so a client that has its answer finds its request in
        // requests().
        requests_.push_back(request);
        if (!replies_.empty()) {
            reply = std::move(replies_.front());
            replies_.pop_front();
        }
    }
    for (const Part& part : reply.parts) {
        if (part.delay_sec > 0 && !sleep(part.delay_sec)) {
            return;
        }
        sock.send_all(part.bytes.data(), part.bytes.size());
    }
    if (reply.hold_open) {
        // A short time-out turns the wait for the client into regular checks of the stop flag.
        sock.set_timeout(0.05);
        for (;;) {
            try {
                if (sock.recv_some(buf, sizeof buf) == 0) {
                    return;
                }
            } catch (const TimeoutError&) {
                std::lock_guard lock(mu_);
                if (stopping_) {
                    return;
                }
            }
        }
    }
}

}  // namespace portolan::test
