// The simulated device's small HTTP/1.1 server: one request per connection, then close.
//
// Written for the device's needs rather than taken from a library: a POST without
// Content-Length carries an empty body (as the device firmware reads it), answers may be sent
// chunked, and a handler may hold its answer back (slow or silent device) until the server stops.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net/tcp.h"

namespace portolan::wt32sim {

struct HttpRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;

    std::string header(const std::string& name) const;
};

struct HttpAnswer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    bool chunked = false;
};

class SimHttpServer {
  public:
    // The handler runs on the connection's own thread; nullopt closes without an answer.
    using Handler = std::function<std::optional<HttpAnswer>(const HttpRequest&)>;

    // Listens on host:port (0: any free port).
    SimHttpServer(const std::string& host, int port, Handler handler);
    ~SimHttpServer();
    SimHttpServer(const SimHttpServer&) = delete;
    SimHttpServer& operator=(const SimHttpServer&) = delete;

    int port() const { return listener_.port(); }
    // Closes every open connection (a device that reboots).
    void drop_connections();
    // Stops accepting, closes the connections and waits for their threads; idempotent. The
    // handler must return once its own stop condition is set.
    void stop();

  private:
    struct Connection {
        std::shared_ptr<net::TcpSocket> sock;
        std::thread thread;
        std::shared_ptr<bool> done;
    };
    void run();
    void serve(net::TcpSocket& sock);

    net::TcpListener listener_;
    Handler handler_;
    std::mutex mu_;
    bool stopping_ = false;
    std::list<Connection> connections_;
    std::thread accept_thread_;
};

}  // namespace portolan::wt32sim
