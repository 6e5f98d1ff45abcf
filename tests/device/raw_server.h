// A loopback server for client tests that answers each connection with exact bytes.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/tcp.h"
#include "tests/support/test_host.h"

namespace portolan::test {

class RawServer {
  public:
    // One part of an answer: wait `delay_sec`, then send `bytes`.
    struct Part {
        double delay_sec = 0;
        std::string bytes;
    };
    struct Reply {
        std::vector<Part> parts;
        bool hold_open = false;  // keep the connection open until the client closes it
    };

    explicit RawServer(const std::string& host = testing::test_host(2));
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return listener_.port(); }

    // Queues the answer of the next connection; a connection without a queued answer is closed
    // after its request is read.
    void reply(std::string bytes) { reply(Reply{{Part{0, std::move(bytes)}}, false}); }
    void reply(Reply r);
    // A complete answer with a Content-Length body.
    static std::string answer(int status, const std::string& body,
                              const std::string& extra_headers = "");

    // The raw requests received so far (head and body), one per connection.
    std::vector<std::string> requests() const;

  private:
    void run();
    void serve(net::TcpSocket& sock);
    bool sleep(double seconds);

    net::TcpListener listener_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::deque<Reply> replies_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace portolan::test
