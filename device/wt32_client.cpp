/*
 * Talks to the device over one connection per request and turns its answers into values or errors.
 * The calls here end in _request(), which sends the request, reads head and body through an
 * AnswerReader and stores a new cookie in the client for the next request. _request_auth() adds a
 * log-in after a 401, and the status and bridge calls go through it. login() uses _request()
 * directly, so a refused log-in cannot start another one.
 */
#include "device/wt32_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/errors.h"
#include "device/device_text.h"
#include "device/http_exchange.h"
#include "platform/net/tcp.h"

namespace portolan {

namespace {

using SteadyTime = std::chrono::steady_clock;

constexpr std::size_t RECV_SIZE = 4096;

std::string status_text(int status) {
    return std::to_string(status);
}

// The answer body as it may appear in an error line.
std::string body_excerpt(const HttpResponse& response) {
    // The body is raw bytes, so it is made valid UTF-8 before the excerpt is taken.
    return device_text_excerpt(decode_utf8_replace(response.body));
}

// One exchange's reading side: receives within the per-receive time-out and the whole
// request's deadline.
class AnswerReader final : public AnswerSource {
  public:
    // The socket is borrowed and must outlive the reader. `deadline` is what ends the reading;
    // `deadline_sec` only supplies the number in the error text.
    AnswerReader(net::TcpSocket& sock, double timeout, SteadyTime::time_point deadline,
                 double deadline_sec)
        : sock_(sock), timeout_(timeout), deadline_(deadline), deadline_sec_(deadline_sec) {}

    // Receives up to RECV_SIZE bytes into `into`; returns how many (0: the device closed).
    std::size_t receive(std::string& into) override {
        // Measured anew at each receive, so many small receives share one deadline instead of each
        // getting a full time-out.
        const double left = std::chrono::duration<double>(deadline_ - SteadyTime::now()).count();
        if (left <= 0) {
            deadline_passed();
        }
        // With a time-out of 5 s and 3 s left, the receive is cut to 3 s; with 12 s left it gets
        // the full 5 s.
        const bool cut = left < timeout_;
        const double limit = cut ? left : timeout_;
        // The socket is touched only when the limit changes, which near the deadline is nearly
        // every receive.
        if (limit != current_limit_) {
            sock_.set_timeout(limit);
            current_limit_ = limit;
        }
        char buf[RECV_SIZE];
        std::size_t n;
        try {
            n = sock_.recv_some(buf, sizeof buf);
        } catch (const TimeoutError&) {
            // A shortened receive that times out has used up the whole request's time, so it is
            // reported as the deadline. A full-length one stays a TimeoutError.
            if (cut) {
                deadline_passed();
            }
            throw;
        }
        into.append(buf, n);
        return n;
    }

    // Records the limit the socket already has, so that the first full-length receive need not set
    // it again. It does not change the socket.
    void set_current_limit(double limit) { current_limit_ = limit; }

  private:
    [[noreturn]] void deadline_passed() const {
        char seconds[32];
        // %g drops trailing zeros: 15.0 is shown as "15", 7.5 as "7.5".
        std::snprintf(seconds, sizeof seconds, "%g", deadline_sec_);
        throw RuntimeError("WT32 HTTP response took longer than " + std::string(seconds) + " s");
    }

    net::TcpSocket& sock_;
    double timeout_;
    SteadyTime::time_point deadline_;
    double deadline_sec_;
    // No positive limit equals -1, so the first receive sets the socket's limit unless
    // set_current_limit() was called.
    double current_limit_ = -1;
};

}  // namespace

WT32Client::WT32Client(std::string_view host_, std::string password_, double timeout_, int port_)
    : host(strip(host_)), password(std::move(password_)), timeout(timeout_), port(port_) {}

HttpResponse WT32Client::_request(std::string_view method, std::string_view path,
                                  std::string_view body, std::string_view content_type) {
    const std::string request = build_http_request(method, path, host, cookie, body, content_type);

    const double deadline_sec = timeout * REQUEST_DEADLINE_FACTOR;
    // The clock starts before connecting, so time spent on connecting and sending is missing from
    // the reading. A time-out of 5 s gives a deadline of 15 s.
    const auto deadline =
        SteadyTime::now() + std::chrono::duration_cast<SteadyTime::duration>(
                                std::chrono::duration<double>(std::max(deadline_sec, 0.0)));

    // Connected with `timeout` as its send and receive limit already (none asked for none).
    net::TcpSocket sock = net::TcpSocket::connect(host, port, timeout);
    if (timeout <= 0) {
        sock.set_timeout(timeout);
    }
    sock.send_all(request.data(), request.size());

    AnswerReader reader(sock, timeout, deadline, deadline_sec);
    reader.set_current_limit(timeout);

    AnswerHead head = read_http_head(reader, MAX_HEAD_BYTES);
    // The cookie counts even when the body that follows cannot be read.
    const std::string set_cookie = head.response.header("set-cookie");
    if (!set_cookie.empty()) {
        cookie = cookie_from_set_cookie(set_cookie);
    }
    // `rest` holds body bytes that arrived together with the head; without them the body would
    // lose its beginning.
    head.response.body =
        read_http_body(reader, head.response, std::move(head.rest), MAX_BODY_BYTES);
    // A member of a local is not moved by a plain return, so without std::move the headers and
    // body would be copied.
    return std::move(head.response);
}

HttpResponse WT32Client::_request_auth(std::string_view method, std::string_view path,
                                       std::string_view body, std::string_view content_type) {
    HttpResponse response = _request(method, path, body, content_type);
    // The repetition carries the cookie that login() stored through _request(). Its answer is
    // returned whatever the status, so a second 401 does not loop. A failed log-in throws and
    // nothing is repeated.
    if (response.status == 401 && !password.empty()) {
        login();
        response = _request(method, path, body, content_type);
    }
    return response;
}

void WT32Client::login() {
    // Encoded so that a "&" or "=" in the password is not read as form syntax.
    const std::string body = "password=" + form_encode(password);
    const HttpResponse response =
        _request("POST", "/login", body, "application/x-www-form-urlencoded");
    // A redirect counts as success and is not followed: _request() has already taken the cookie
    // from this answer.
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

// Any status is handed back because the callers differ: get_bridge() throws from 400 up, while
// set_bridge() goes on with an empty object.
HttpResponse WT32Client::bridge_answer() {
    return _request_auth("GET", "/api/rs485-bridge");
}

Json WT32Client::get_bridge() {
    const HttpResponse response = bridge_answer();
    if (response.status >= 400) {
        throw RuntimeError("WT32 bridge GET failed: HTTP " + status_text(response.status) + ": " +
                           body_excerpt(response));
    }
    // Any JSON value may come out here; wait_bridge_listening() checks for an object itself.
    return parse_device_json(response.body);
}

std::string WT32Client::disconnect_bridge_clients() {
    const HttpResponse response = _request_auth("POST", "/api/rs485-bridge/disconnect");
    // set_bridge() catches this RuntimeError and then posts the disabling form instead.
    if (response.status >= 400) {
        throw RuntimeError("WT32 bridge disconnect failed: HTTP " + status_text(response.status) +
                           ": " + body_excerpt(response));
    }
    return decode_utf8_replace(response.body);
}

Json WT32Client::wait_bridge_listening(double timeout_sec) {
    const auto deadline = SteadyTime::now() + std::chrono::duration_cast<SteadyTime::duration>(
                                                  std::chrono::duration<double>(timeout_sec));
    Json last = Json::object();
    // The time is checked only between polls, so a slow poll or the sleep can overrun it. With 0
    // or less no poll is made and the error shows an empty object.
    while (SteadyTime::now() < deadline) {
        last = get_bridge();
        if (!last.is_object()) {
            throw RuntimeError("WT32 bridge status must be an object");
        }
        // A missing field is read as null rather than throwing; value() itself needs an object,
        // hence the check above.
        if (truth(last.value("enabled", Json())) && truth(last.value("listening", Json())) &&
            truth(last.value("uart_ready", Json()))) {
            return last;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(WAIT_POLL_INTERVAL_SEC));
    }
    throw TimeoutError("WT32 RS485 COM не поднялся: " + device_text_excerpt(json_one_line(last)));
}

}  // namespace portolan
