// The web client of one WT32 device: hand-written HTTP/1.1 over plain TCP, one fresh connection
// per request, the log-in cookie carried from answer to request.
//
// One object per worker job, used by one thread; it blocks that thread for its requests and is
// never used on the window's event-loop thread. Failures are thrown: RuntimeError for refusals
// and protocol faults the client detects itself ("WT32 ..." / "Bad WT32 ..."), ValueError for a
// request that cannot be written or a number that cannot be read, JSON reader errors for bodies
// that are not JSON, and the socket layer's own kinds (TimeoutError, ConnectionError, OSError).
//
// Every request is bounded: the head of an answer may hold at most MAX_HEAD_BYTES, its body at
// most MAX_BODY_BYTES, and the whole exchange must end within REQUEST_DEADLINE_FACTOR times the
// time-out, so a device that trickles bytes cannot hold a worker.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/port_record.h"
#include "core/values.h"
#include "device/device_client.h"
#include "device/http_response.h"

namespace portolan {

class WT32Client final : public DeviceClient {
  public:
    static constexpr int HTTP_PORT = 80;
    static constexpr std::size_t MAX_HEAD_BYTES = 64 * 1024;
    static constexpr std::size_t MAX_BODY_BYTES = 1024 * 1024;
    static constexpr double REQUEST_DEADLINE_FACTOR = 3.0;
    static constexpr double WAIT_POLL_INTERVAL_SEC = 0.35;

    // Stores the host trimmed, the password unchanged. Does no network work and never fails.
    // `port` is the device's HTTP port (80; other values serve test devices).
    WT32Client(std::string_view host, std::string password, double timeout = 5.0,
               int port = HTTP_PORT);

    std::string host;
    std::string password;
    double timeout;
    std::string cookie;  // name=value of the last non-empty Set-Cookie; empty: no Cookie line
    int port;

    // One exchange on one new connection (build_http_request, read_http_head, read_http_body);
    // any status is returned. A request that build_http_request refuses makes no connection.
    HttpResponse _request(std::string_view method, std::string_view path,
                          std::string_view body = {}, std::string_view content_type = {});
    // As _request; a 401 while a password is set leads to one log-in and one repetition.
    HttpResponse _request_auth(std::string_view method, std::string_view path,
                               std::string_view body = {}, std::string_view content_type = {});

    // POST /login with the password; 200, 302 and 303 succeed.
    void login() override;
    // GET /status: the DeviceStatus object.
    Json get_status() override;
    // GET /api/rs485-bridge: the BridgeStatus as the JSON value the device sent.
    Json get_bridge() override;
    // POST /api/rs485-bridge/disconnect: drops the bridge's TCP clients; gives the answer text.
    std::string disconnect_bridge_clients() override;
    // Polls the bridge status until `enabled`, `listening` and `uart_ready` are all true and
    // gives that status; TimeoutError "WT32 RS485 COM не поднялся: <last status>" (cut like
    // every device text in an error line) after `timeout_sec`. A failing poll ends the wait
    // with its failure.
    Json wait_bridge_listening(double timeout_sec = BRIDGE_LISTEN_WAIT_SEC) override;

    // Writes the row's line settings (its baud, data_bits, parity, stop_bits, tcp_port and
    // idle_timeout_sec) to the device (enabled) or drops the bridge's clients, and switches the
    // bridge off only when that is refused (disabled). Gives the text of the last answer.
    std::string set_bridge(const PortConfig& cfg, bool enabled) override;

  private:
    // The bridge status answer with the status code judged; the body not yet parsed.
    HttpResponse bridge_answer();
};

}  // namespace portolan
