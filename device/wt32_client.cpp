#include "device/wt32_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/errors.h"
#include "device/device_text.h"
#include "device/http_chunked.h"
#include "platform/net/tcp.h"

namespace portolan {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t RECV_SIZE = 4096;

void refuse_control_characters(std::string_view what, std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            throw ValueError("WT32 " + std::string(what) +
                             " holds a control character; request refused");
        }
    }
}

void require_ascii(const std::string& head) {
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (static_cast<unsigned char>(head[i]) >= 0x80) {
            throw ValueError("WT32 HTTP request head holds a non-ASCII character at byte " +
                             std::to_string(i));
        }
    }
}

std::string status_text(int status) {
    return std::to_string(status);
}

// The answer body as it may appear in an error line.
std::string body_excerpt(const HttpResponse& response) {
    return device_text_excerpt(decode_utf8_replace(response.body));
}

// One exchange's reading side: receives within the per-receive time-out and the whole
// request's deadline, and keeps the answer within its size limits.
class AnswerReader {
  public:
    AnswerReader(net::TcpSocket& sock, double timeout, Clock::time_point deadline,
                 double deadline_sec)
        : sock_(sock), timeout_(timeout), deadline_(deadline), deadline_sec_(deadline_sec) {}

    // Receives up to RECV_SIZE bytes into `into`; returns how many (0: the device closed).
    std::size_t receive(std::string& into) {
        const double left = std::chrono::duration<double>(deadline_ - Clock::now()).count();
        if (left <= 0) {
            deadline_passed();
        }
        const bool cut = left < timeout_;
        const double limit = cut ? left : timeout_;
        if (limit != current_limit_) {
            sock_.set_timeout(limit);
            current_limit_ = limit;
        }
        char buf[RECV_SIZE];
        std::size_t n;
        try {
            n = sock_.recv_some(buf, sizeof buf);
        } catch (const TimeoutError&) {
            if (cut) {
                deadline_passed();
            }
            throw;
        }
        into.append(buf, n);
        return n;
    }

    void set_current_limit(double limit) { current_limit_ = limit; }

  private:
    [[noreturn]] void deadline_passed() const {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", deadline_sec_);
        throw RuntimeError("WT32 HTTP response took longer than " + std::string(seconds) + " s");
    }

    net::TcpSocket& sock_;
    double timeout_;
    Clock::time_point deadline_;
    double deadline_sec_;
    double current_limit_ = -1;
};

[[noreturn]] void body_too_large() {
    throw RuntimeError("WT32 HTTP response body is larger than " +
                       std::to_string(WT32Client::MAX_BODY_BYTES) + " bytes");
}

}  // namespace

WT32Client::WT32Client(std::string_view host_, std::string password_, double timeout_, int port_)
    : host(strip(host_)), password(std::move(password_)), timeout(timeout_), port(port_) {}

HttpResponse WT32Client::_request(std::string_view method, std::string_view path,
                                  std::string_view body, std::string_view content_type) {
    refuse_control_characters("host", host);
    refuse_control_characters("cookie", cookie);

    std::string head;
    head.append(method).append(" ").append(path).append(" HTTP/1.1\r\n");
    head.append("Host: ").append(host).append("\r\n");
    head.append("User-Agent: Portolan/0.1\r\n");
    head.append("Accept: */*\r\n");
    head.append("Connection: close\r\n");
    if (!cookie.empty()) {
        head.append("Cookie: ").append(cookie).append("\r\n");
    }
    if (!body.empty()) {
        head.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
        head.append("Content-Type: ")
            .append(content_type.empty() ? std::string_view("application/octet-stream")
                                         : content_type)
            .append("\r\n");
    }
    head.append("\r\n");
    require_ascii(head);
    std::string request = std::move(head);
    request.append(body);

    const double deadline_sec = timeout * REQUEST_DEADLINE_FACTOR;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(std::max(deadline_sec, 0.0)));

    net::TcpSocket sock = net::TcpSocket::connect(host, port, timeout);
    sock.set_timeout(timeout);
    sock.send_all(request.data(), request.size());

    AnswerReader reader(sock, timeout, deadline, deadline_sec);
    reader.set_current_limit(timeout);

    // Head: up to the empty line, searching only the bytes not searched before.
    std::string data;
    std::size_t head_end = std::string::npos;
    std::size_t searched = 0;
    for (;;) {
        head_end = data.find("\r\n\r\n", searched);
        if (head_end != std::string::npos) {
            break;
        }
        if (data.size() > MAX_HEAD_BYTES + 3) {
            break;
        }
        searched = data.size() < 3 ? 0 : data.size() - 3;
        if (reader.receive(data) == 0) {
            throw RuntimeError("WT32 HTTP response has no header terminator");
        }
    }
    if (head_end == std::string::npos || head_end > MAX_HEAD_BYTES) {
        throw RuntimeError("WT32 HTTP response head is larger than " +
                           std::to_string(MAX_HEAD_BYTES) + " bytes");
    }

    HttpResponse response = parse_http_response_head(std::string_view(data).substr(0, head_end));
    const std::string set_cookie = response.header("set-cookie");
    if (!set_cookie.empty()) {
        cookie = cookie_from_set_cookie(set_cookie);
    }
    std::string rest = data.substr(head_end + 4);
    data.clear();

    if (lower(response.header("transfer-encoding")).find("chunked") != std::string::npos) {
        ChunkedDecoder decoder;
        std::size_t received = rest.size();
        if (received > MAX_BODY_BYTES) {
            body_too_large();
        }
        decoder.feed(rest);
        while (!decoder.complete()) {
            std::string more;
            if (reader.receive(more) == 0) {
                throw RuntimeError("WT32 HTTP chunked response ended before final chunk");
            }
            received += more.size();
            if (received > MAX_BODY_BYTES) {
                body_too_large();
            }
            decoder.feed(more);
        }
        response.body = decoder.take_data();
        return response;
    }

    const std::string length_text = response.header("content-length");
    std::int64_t expected = 0;
    if (!length_text.empty()) {
        const auto parsed = integer_from_text(length_text);
        if (!parsed) {
            throw ValueError("invalid HTTP Content-Length: '" + device_text_excerpt(length_text) +
                             "'");
        }
        if (*parsed < 0) {
            throw RuntimeError("Bad WT32 HTTP Content-Length: " + std::to_string(*parsed));
        }
        expected = *parsed;
    }
    if (rest.size() > MAX_BODY_BYTES) {
        body_too_large();
    }
    while (static_cast<std::int64_t>(rest.size()) < expected) {
        if (reader.receive(rest) == 0) {
            break;
        }
        if (rest.size() > MAX_BODY_BYTES) {
            body_too_large();
        }
    }
    if (expected != 0 && static_cast<std::int64_t>(rest.size()) > expected) {
        rest.resize(static_cast<std::size_t>(expected));
    }
    response.body = std::move(rest);
    return response;
}

HttpResponse WT32Client::_request_auth(std::string_view method, std::string_view path,
                                       std::string_view body, std::string_view content_type) {
    HttpResponse response = _request(method, path, body, content_type);
    if (response.status == 401 && !password.empty()) {
        login();
        response = _request(method, path, body, content_type);
    }
    return response;
}

void WT32Client::login() {
    const std::string body = "password=" + form_encode(password);
    const HttpResponse response =
        _request("POST", "/login", body, "application/x-www-form-urlencoded");
    if (response.status == 200 || response.status == 302 || response.status == 303) {
        return;
    }
    throw RuntimeError("WT32 login failed: HTTP " + status_text(response.status) + ": " +
                       body_excerpt(response));
}

Json WT32Client::get_status() {
    const HttpResponse response = _request_auth("GET", "/status");
    if (response.status >= 400) {
        throw RuntimeError("WT32 status GET failed: HTTP " + status_text(response.status));
    }
    Json value = parse_device_json(response.body);
    if (!value.is_object()) {
        throw RuntimeError("WT32 status must be an object");
    }
    return value;
}

HttpResponse WT32Client::bridge_answer() {
    return _request_auth("GET", "/api/rs485-bridge");
}

Json WT32Client::get_bridge() {
    const HttpResponse response = bridge_answer();
    if (response.status >= 400) {
        throw RuntimeError("WT32 bridge GET failed: HTTP " + status_text(response.status) + ": " +
                           body_excerpt(response));
    }
    return parse_device_json(response.body);
}

std::string WT32Client::disconnect_bridge_clients() {
    const HttpResponse response = _request_auth("POST", "/api/rs485-bridge/disconnect");
    if (response.status >= 400) {
        throw RuntimeError("WT32 bridge disconnect failed: HTTP " + status_text(response.status) +
                           ": " + body_excerpt(response));
    }
    return decode_utf8_replace(response.body);
}

Json WT32Client::wait_bridge_listening(double timeout_sec) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeout_sec));
    Json last = Json::object();
    while (Clock::now() < deadline) {
        last = get_bridge();
        if (!last.is_object()) {
            throw RuntimeError("WT32 bridge status must be an object");
        }
        if (truth(last.value("enabled", Json())) && truth(last.value("listening", Json())) &&
            truth(last.value("uart_ready", Json()))) {
            return last;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(WAIT_POLL_INTERVAL_SEC));
    }
    throw TimeoutError("WT32 RS485 COM не поднялся: " + json_one_line(last));
}

}  // namespace portolan
