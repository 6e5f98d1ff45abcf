// Log-in, re-login, the device documents, the wait, and the settings write, against exact answers.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "device/wt32_client.h"
#include "tests/device/error_of.h"
#include "tests/device/raw_server.h"

namespace portolan {
namespace {

using test::error_of;
using test::RawServer;

// Needs a request that contains the blank line; 4 is the length of that separator, so a request
// without a body gives an empty string.
std::string body_of(const std::string& request) {
    return request.substr(request.find("\r\n\r\n") + 4);
}
std::string request_line(const std::string& request) {
    return request.substr(0, request.find("\r\n"));
}

// Both form constants below are written out from these values, so a change here has to be made
// there too.
PortConfig default_row() {
    PortConfig row;
    row.baud = 9600;
    row.data_bits = 8;
    row.parity = "N";
    row.stop_bits = 1;
    row.tcp_port = 4001;
    row.idle_timeout_sec = 300;
    return row;
}

// The form expected when the device reports no gateway values. It is compared as one string, so
// the order of the fields counts too. The gateway port 502 and the two gateway time-outs are not
// set by default_row(): they are the client's fallbacks.
const std::string kDefaultForm =
    "mode=transparent_com&baud=9600&data_bits=8&parity=0&stop_bits=1&tcp_port=4001&"
    "idle_timeout_sec=300&gateway_baud=9600&gateway_data_bits=8&gateway_parity=0&"
    "gateway_stop_bits=1&gateway_tcp_port=502&gateway_rtu_timeout_ms=300&"
    "gateway_idle_timeout_sec=300";
// The second form, tried when the device refuses the first: it has no mode field and ends in
// enabled=1, with the rest unchanged.
const std::string kLegacyForm =
    "baud=9600&data_bits=8&parity=0&stop_bits=1&tcp_port=4001&idle_timeout_sec=300&"
    "gateway_baud=9600&gateway_data_bits=8&gateway_parity=0&gateway_stop_bits=1&"
    "gateway_tcp_port=502&gateway_rtu_timeout_ms=300&gateway_idle_timeout_sec=300&enabled=1";

TEST(WebApi, UnauthorizedLeadsToOneLoginAndOneRepeat) {
    RawServer server;
    // Each connection takes one reply from the front of the queue, so these lines script the
    // exchange. The redirect is not followed, since a request for its Location would be a fourth
    // connection.
    server.reply(RawServer::answer(401, "who?"));
    server.reply(RawServer::answer(302, "", "Set-Cookie: sid=7; Path=/\r\nLocation: /\r\n"));
    server.reply(RawServer::answer(200, R"({"boot_id":"b1","device_id":"d1"})"));
    WT32Client client(testing::test_host(2), "pä ss&=", 1.0, server.port());
    const Json status = client.get_status();
    EXPECT_EQ(status["boot_id"], "b1");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(request_line(requests[1]), "POST /login HTTP/1.1");
    // The password is form-encoded: ä becomes its two UTF-8 bytes %C3%A4, the space becomes a
    // plus, and & and = are escaped so that they can't be read as field separators.
    EXPECT_EQ(body_of(requests[1]), "password=p%C3%A4+ss%26%3D");
    EXPECT_NE(requests[1].find("Content-Type: application/x-www-form-urlencoded\r\n"),
              std::string::npos);
    EXPECT_EQ(requests[2].find("Cookie: sid=7\r\n") != std::string::npos, true);
    // Taking the cookie line out of the third request has to give back the first, so the repeat
    // differs in nothing else. 15 is the length of that line: 8 for "Cookie: ", 5 for sid=7 and 2
    // for the CRLF.
    EXPECT_EQ(requests[0], [&] {
        std::string r = requests[2];
        return r.replace(r.find("Cookie: sid=7\r\n"), 15, "");
    }());
}

TEST(WebApi, LoginAndStatusAnswersAreJudged) {
    // An error of "" means the call must succeed, and a trailing * means only the text before it
    // is compared. The request count shows whether a log-in or a repeat took place.
    struct Case {
        const char* name;
        std::string password;
        std::vector<std::string> answers;
        std::function<void(WT32Client&)> call;
        std::string error;
        std::size_t requests;
    };
    const auto status = [](WT32Client& c) { c.get_status(); };
    const auto bridge = [](WT32Client& c) { c.get_bridge(); };
    const auto login = [](WT32Client& c) { c.login(); };
    // 416 characters, to go past the 300 at which an error body is cut. The first 8 are <html>
    // with a CR and an LF, each turned into a space, so 292 of the y's fit before the dots.
    const std::string long_body = "<html>\r\n" + std::string(400, 'y') + "\n</html>";
    // In these rows a 401 leads to a log-in when there is a password; an empty password, or a 403,
    // ends the call after one request. A 401 to the repeated request is final. A failed status
    // read reports the code without the body, while bridge and log-in errors quote it, with a byte
    // that is not UTF-8 replaced by U+FFFD. A 303 counts as a successful log-in.
    const std::vector<Case> cases = {
        {"second 401",
         "pw",
         {RawServer::answer(401, ""), RawServer::answer(200, ""), RawServer::answer(401, "")},
         status,
         "RuntimeError: WT32 status GET failed: HTTP 401",
         3},
        {"401 without password",
         "",
         {RawServer::answer(401, "")},
         status,
         "RuntimeError: WT32 status GET failed: HTTP 401",
         1},
        {"login refused",
         "pw",
         {RawServer::answer(403, "Forbidden: bad password")},
         login,
         "RuntimeError: WT32 login failed: HTTP 403: Forbidden: bad password",
         1},
        {"re-login refused",
         "pw",
         {RawServer::answer(401, ""), RawServer::answer(500, "down")},
         bridge,
         "RuntimeError: WT32 login failed: HTTP 500: down",
         2},
        {"login 303", "pw", {RawServer::answer(303, "")}, login, "", 1},
        {"status empty body", "", {RawServer::answer(200, "")}, status, "JSONDecodeError: *", 1},
        {"status array",
         "",
         {RawServer::answer(200, "[1]")},
         status,
         "RuntimeError: WT32 status must be an object",
         1},
        {"status 500",
         "",
         {RawServer::answer(500, "secret body")},
         status,
         "RuntimeError: WT32 status GET failed: HTTP 500",
         1},
        // A refusal that carries a JSON object is still a refusal, not the device's status.
        {"status 400 with an object",
         "",
         {RawServer::answer(400, R"({"boot_id":"b1","device_id":"d1"})")},
         status,
         "RuntimeError: WT32 status GET failed: HTTP 400",
         1},
        {"status 403 with an object, no log-in",
         "pw",
         {RawServer::answer(403, R"({"boot_id":"b1"})")},
         status,
         "RuntimeError: WT32 status GET failed: HTTP 403",
         1},
        {"status 404 with an object",
         "",
         {RawServer::answer(404, R"({"boot_id":"b1"})")},
         status,
         "RuntimeError: WT32 status GET failed: HTTP 404",
         1},
        {"bridge 500",
         "",
         {RawServer::answer(500, "{\"err\": 1}")},
         bridge,
         "RuntimeError: WT32 bridge GET failed: HTTP 500: {\"err\": 1}",
         1},
        {"bridge error body cut and cleaned",
         "",
         {RawServer::answer(502, long_body)},
         bridge,
         "RuntimeError: WT32 bridge GET failed: HTTP 502: <html>  " + std::string(292, 'y') + "...",
         1},
        {"bridge invalid UTF-8 replaced",
         "",
         {RawServer::answer(500, "a\xff")},
         bridge,
         "RuntimeError: WT32 bridge GET failed: HTTP 500: a\xEF\xBF\xBD",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server;
        for (const auto& a : c.answers) {
            server.reply(a);
        }
        WT32Client client(testing::test_host(2), c.password, 1.0, server.port());
        const std::string error = error_of([&] { c.call(client); });
        if (c.error.ends_with("*")) {
            EXPECT_EQ(error.substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1));
        } else {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(server.requests().size(), c.requests);
    }
}

TEST(WebApi, LoginWithoutSetCookieKeepsTheCookieAndBridgeArraysPassThrough) {
    RawServer server;
    server.reply(RawServer::answer(200, "welcome"));
    server.reply(RawServer::answer(200, "[1, 2]"));
    WT32Client client(testing::test_host(2), "pw", 1.0, server.port());
    // An answer without Set-Cookie must leave the stored cookie alone, so this value has to
    // survive the log-in and go out with the next request.
    client.cookie = "sid=old";
    client.login();
    EXPECT_EQ(client.cookie, "sid=old");
    EXPECT_EQ(client.get_bridge(), Json::parse("[1, 2]"));
    EXPECT_NE(server.requests()[1].find("Cookie: sid=old\r\n"), std::string::npos);
}

TEST(WebApi, WaitReturnsTheFirstReadyStatusOrTimesOutWithTheLastOne) {
    {
        RawServer server;
        // The string "0" for enabled does not hold the wait back. The time limit and the single
        // request below show that a ready status is returned without a pause first.
        server.reply(RawServer::answer(200, R"({"enabled":"0","listening":1,"uart_ready":true})"));
        WT32Client client(testing::test_host(2), "", 1.0, server.port());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(client.wait_bridge_listening()["enabled"], "0");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
        EXPECT_EQ(server.requests().size(), 1u);
    }
    {
        RawServer server;
        for (int i = 0; i < 5; ++i) {
            server.reply(RawServer::answer(
                200,
                R"({"enabled":true,"listening":0,"mode":"порт","x":[1.5,null,{"a":"q\"\n"}]})"));
        }
        WT32Client client(testing::test_host(2), "", 1.0, server.port());
        // The report is the last status with a space after each colon and comma and Cyrillic left
        // as it is. The line break inside the string is escaped, so the text stays on one line.
        EXPECT_EQ(error_of([&] { client.wait_bridge_listening(0.5); }),
                  "TimeoutError: WT32 RS485 COM не поднялся: {\"enabled\": true, \"listening\": 0, "
                  "\"mode\": \"порт\", \"x\": [1.5, null, {\"a\": \"q\\\"\\n\"}]}");
        // Two reads fit into 0.5 seconds, so this count depends on the pause between reads and has
        // to follow any change of it.
        EXPECT_EQ(server.requests().size(), 2u);
    }
    {
        WT32Client client(testing::test_host(2), "", 1.0, 1);
        EXPECT_EQ(error_of([&] { client.wait_bridge_listening(0); }),
                  "TimeoutError: WT32 RS485 COM не поднялся: {}");
    }
    {
        RawServer server;
        // No parts and hold_open set: the request is read and never answered. The client's own 0.2
        // second time-out passes through as it is and not as the wait's report.
        server.reply(RawServer::Reply{{}, true});
        WT32Client client(testing::test_host(2), "", 0.2, server.port());
        EXPECT_EQ(error_of([&] { client.wait_bridge_listening(5); }), "TimeoutError: timed out");
    }
}

// Device text reaches the wait's time-out and the JSON reader's errors cut to 300 characters and
// on one line, however long the document or the bad token.
TEST(WebApi, DeviceTextInErrorLinesIsCut) {
    const std::string long_mode(5000, 'm');
    RawServer server;
    server.reply(RawServer::answer(200, R"({"enabled":true,"mode":")" + long_mode + R"("})"));
    // A raw control character is not allowed inside a JSON string, so the parser stops with a
    // token of more than 5000 characters. The next reply gets one as long by never closing its
    // quote.
    const std::string unterminated = R"({"enabled": ")" + std::string(5000, 'z') + "\x01\n";
    server.reply(RawServer::answer(200, unterminated));
    server.reply(RawServer::answer(200, "\"" + std::string(5000, 'q')));
    WT32Client client(testing::test_host(2), "", 1.0, server.port());

    const std::string lead = "TimeoutError: WT32 RS485 COM не поднялся: ";
    // 0.01 seconds leave time for one read. A second one would use up the reply meant for
    // get_bridge().
    const std::string waited = error_of([&] { client.wait_bridge_listening(0.01); });
    const std::string document = R"({"enabled": true, "mode": ")" + long_mode + R"("})";
    // The first 27 characters run up to the opening quote of mode's value, so the cut keeps 273 of
    // the 5000 m's and then adds the dots.
    EXPECT_EQ(waited, lead + document.substr(0, 300) + "...");

    for (const auto& call : {std::function<void()>([&] { client.get_bridge(); }),
                             std::function<void()>([&] { client.get_status(); })}) {
        const std::string error = error_of(call);
        EXPECT_EQ(error.rfind("JSONDecodeError: [json.exception.parse_error.", 0), 0u) << error;
        EXPECT_LT(error.size(), 420u) << error;
        EXPECT_EQ(error.substr(error.size() - 3), "...");
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(error.find('\x01'), std::string::npos);
    }
}

// A device document nested far deeper than any real answer, or with a number beyond any range, is
// refused as not JSON, so nothing that walks it afterwards (the wait's report, a copy) can run out
// of stack or meet a value it cannot hold.
TEST(WebApi, ADeeplyNestedAnswerIsRefusedAsNotJson) {
    const std::size_t depth = 300000;
    const std::string deep = R"({"enabled":true,"listening":0,"x":)" + std::string(depth, '[') +
                             std::string(depth, ']') + "}";
    RawServer server;
    // The same document is queued twice because a parse error ends the wait at its first read,
    // which leaves the second copy for get_status().
    server.reply(RawServer::answer(200, deep));
    server.reply(RawServer::answer(200, deep));
    // 1e999 is well-formed JSON but overflows a double, whose largest value is about 1.8e308.
    server.reply(RawServer::answer(200, R"({"uptime_sec":1e999})"));
    server.reply(RawServer::answer(200, R"({"a":[[[[[[[[[[1]]]]]]]]]]})"));
    WT32Client client(testing::test_host(2), "", 2.0, server.port());
    EXPECT_EQ(error_of([&] { client.wait_bridge_listening(0.1); }).rfind("JSONDecodeError: ", 0),
              0u);
    EXPECT_EQ(error_of([&] { client.get_status(); }).rfind("JSONDecodeError: ", 0), 0u);
    // A number no value holds is no more usable than a text that is not JSON.
    EXPECT_EQ(error_of([&] { client.get_status(); }).rfind("JSONDecodeError: ", 0), 0u);
    EXPECT_EQ(client.get_bridge()["a"].dump(), "[[[[[[[[[[1]]]]]]]]]]");
}

int closed_port() {
    // Port 0 lets the system choose a free port. The listener is destroyed on return, so a connect
    // right afterwards is refused, unless another program has taken the port meanwhile.
    net::TcpListener gone(testing::test_host(2), 0);
    return gone.port();
}

// Switching off: only a runtime error of the disconnect leads to the disable form.
TEST(SetBridge, DisablePathFollowsTheErrorKind) {
    struct Case {
        const char* name;
        std::vector<RawServer::Reply> replies;
        std::string password;
        std::string result;
        std::string error;
        std::vector<std::string> lines;  // request lines seen
    };
    const std::string disconnect = "POST /api/rs485-bridge/disconnect HTTP/1.1";
    const std::string post = "POST /api/rs485-bridge HTTP/1.1";
    const std::string login = "POST /login HTTP/1.1";
    const auto r = [](std::string bytes) {
        return RawServer::Reply{{{0, std::move(bytes)}}, false};
    };
    // A 404, a log-in refused after a 401 and an answer that is not HTTP all count as runtime
    // errors of the disconnect, so the disable form is sent and its outcome is the one reported. A
    // time-out does not, and the lines end at the disconnect. After the refused log-in the disable
    // form goes out without another log-in.
    const std::vector<Case> cases = {
        {"disconnect accepted",
         {r(RawServer::answer(200, "dropped"))},
         "",
         "dropped",
         "",
         {disconnect}},
        {"no disconnect path",
         {r(RawServer::answer(404, "")), r(RawServer::answer(200, "off"))},
         "",
         "off",
         "",
         {disconnect, post}},
        {"disable refused",
         {r(RawServer::answer(404, "")), r(RawServer::answer(500, "busy\r\nX"))},
         "",
         "",
         "RuntimeError: WT32 bridge POST failed: HTTP 500: busy  X",
         {disconnect, post}},
        {"log-in failed",
         {r(RawServer::answer(401, "")), r(RawServer::answer(403, "no")),
          r(RawServer::answer(200, "off"))},
         "pw",
         "off",
         "",
         {disconnect, login, post}},
        {"malformed answer",
         {r("garbage"), r(RawServer::answer(200, "off"))},
         "",
         "off",
         "",
         {disconnect, post}},
        {"time-out", {RawServer::Reply{{}, true}}, "", "", "TimeoutError: timed out", {disconnect}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server;
        for (const auto& reply : c.replies) {
            server.reply(reply);
        }
        WT32Client client(testing::test_host(2), c.password, 0.3, server.port());
        std::string result;
        // The assignment happens only when the call returns, so a row that expects an error
        // expects an empty result with it.
        EXPECT_EQ(error_of([&] { result = client.set_bridge(default_row(), false); }), c.error);
        EXPECT_EQ(result, c.result);
        const auto requests = server.requests();
        std::vector<std::string> lines;
        for (const auto& q : requests) {
            lines.push_back(request_line(q));
        }
        EXPECT_EQ(lines, c.lines);
        // The disable form carries this one field and nothing of the row passed in. Rows that end
        // at the disconnect are left out.
        if (lines.size() > 1 && lines.back() == post) {
            EXPECT_EQ(body_of(requests.back()), "enabled=0");
        }
    }
    WT32Client refused(testing::test_host(2), "", 0.3, closed_port());
    EXPECT_EQ(error_of([&] {
                  refused.set_bridge(default_row(), false);
              }).rfind("ConnectionRefusedError: ", 0),
              0u);
}

TEST(SetBridge, EnableFormsAreByteExact) {
    struct Case {
        const char* name;
        PortConfig row;
        // The gateway fields of the form come from this answer. A 500 or a text that is not JSON
        // counts as no gateway values, and the fallbacks are used. An array, or a value such as
        // "two", is an error instead, and nothing is posted.
        std::string current;  // body of the answer to the read; "" answers 500
        std::vector<std::string> post_answers;
        std::string error;
        std::vector<std::string> bodies;  // the POST bodies (a "parity=" entry: that field only)
    };
    const auto row_with_parity = [](std::string parity) {
        PortConfig row = default_row();
        row.parity = std::move(parity);
        return row;
    };
    const auto ok = RawServer::answer(200, "saved");
    // In the row with gateway values kept, the text "500" becomes 500, true becomes 1 and 2.0
    // becomes 2, while null gives the fallback 300. Zero depends on the field: for the port it
    // gives 502, but for parity it is kept, though the row's own parity is E. A null parity takes
    // the row's. Parity is written as 1 for E or e, 2 for O and 0 for N or an empty string.
    const std::vector<Case> cases = {
        {"no gateway keys", default_row(), "{}", {ok}, "", {kDefaultForm}},
        {"status unreadable", default_row(), "", {ok}, "", {kDefaultForm}},
        {"status not JSON", default_row(), "<html>", {ok}, "", {kDefaultForm}},
        {"device gateway values kept",
         row_with_parity("E"),
         R"({"gateway_baud":19200,"gateway_parity":0,"gateway_tcp_port":0,"gateway_rtu_timeout_ms":"500",)"
         R"("gateway_data_bits":true,"gateway_stop_bits":2.0,"gateway_idle_timeout_sec":null})",
         {ok},
         "",
         {"mode=transparent_com&baud=9600&data_bits=8&parity=1&stop_bits=1&tcp_port=4001&"
          "idle_timeout_sec=300&gateway_baud=19200&gateway_data_bits=1&gateway_parity=0&"
          "gateway_stop_bits=2&gateway_tcp_port=502&gateway_rtu_timeout_ms=500&"
          "gateway_idle_timeout_sec=300"}},
        {"missing gateway parity takes the row's",
         row_with_parity("E"),
         R"({"gateway_parity":null})",
         {ok},
         "",
         {"mode=transparent_com&baud=9600&data_bits=8&parity=1&stop_bits=1&tcp_port=4001&"
          "idle_timeout_sec=300&gateway_baud=9600&gateway_data_bits=8&gateway_parity=1&"
          "gateway_stop_bits=1&gateway_tcp_port=502&gateway_rtu_timeout_ms=300&"
          "gateway_idle_timeout_sec=300"}},
        {"lower-case parity", row_with_parity("e"), "{}", {ok}, "", {"parity=1"}},
        {"odd parity", row_with_parity("O"), "{}", {ok}, "", {"parity=2"}},
        {"other parity", row_with_parity(""), "{}", {ok}, "", {"parity=0"}},
        {"gateway value without integer",
         default_row(),
         R"({"gateway_stop_bits":"two"})",
         {},
         "ValueError: WT32 setting gateway_stop_bits has no integer value: two",
         {}},
        {"status is an array",
         default_row(),
         "[]",
         {},
         "RuntimeError: WT32 bridge status must be an object",
         {}},
        {"legacy form after 400",
         default_row(),
         "{}",
         {RawServer::answer(400, "unknown mode"), RawServer::answer(200, "legacy ok")},
         "",
         {kDefaultForm, kLegacyForm}},
        {"both refused",
         default_row(),
         "{}",
         {RawServer::answer(500, "first"), RawServer::answer(500, "second")},
         "RuntimeError: WT32 bridge POST failed: HTTP 500: second",
         {kDefaultForm, kLegacyForm}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server;
        server.reply(c.current.empty() ? RawServer::answer(500, "no")
                                       : RawServer::answer(200, c.current));
        for (const auto& a : c.post_answers) {
            server.reply(a);
        }
        WT32Client client(testing::test_host(2), "", 1.0, server.port());
        EXPECT_EQ(error_of([&] { client.set_bridge(c.row, true); }), c.error);
        const auto requests = server.requests();
        // Stops the test on a wrong count, since the loop below indexes requests by i + 1. The 1
        // is for the read.
        ASSERT_EQ(requests.size(), 1 + c.bodies.size());
        EXPECT_EQ(request_line(requests[0]), "GET /api/rs485-bridge HTTP/1.1");
        for (std::size_t i = 0; i < c.bodies.size(); ++i) {
            EXPECT_EQ(request_line(requests[i + 1]), "POST /api/rs485-bridge HTTP/1.1");
            const std::string body = body_of(requests[i + 1]);
            if (c.bodies[i].starts_with("parity=")) {
                // The ampersands on both sides keep gateway_parity=1 from passing for parity=1, as
                // there the character before parity is an underscore.
                EXPECT_NE(body.find("&" + c.bodies[i] + "&"), std::string::npos) << body;
            } else {
                EXPECT_EQ(body, c.bodies[i]);
            }
        }
    }
}

TEST(SetBridge, FailedReadAbandonsTheWrite) {
    {
        RawServer server;
        // A read that times out is not treated like the 500 or the bad JSON of the test above: no
        // form is sent with fallback values, and the count stays at one.
        server.reply(RawServer::Reply{{}, true});
        WT32Client client(testing::test_host(2), "", 0.2, server.port());
        EXPECT_EQ(error_of([&] { client.set_bridge(default_row(), true); }),
                  "TimeoutError: timed out");
        EXPECT_EQ(server.requests().size(), 1u);
    }
    {
        RawServer server;
        // The log-in after the 401 is refused, so no form follows the two requests. Switching off
        // differs: there a refused log-in still leads to the disable form.
        server.reply(RawServer::answer(401, ""));
        server.reply(RawServer::answer(403, "wrong password"));
        WT32Client client(testing::test_host(2), "pw", 1.0, server.port());
        EXPECT_EQ(error_of([&] { client.set_bridge(default_row(), true); }),
                  "RuntimeError: WT32 login failed: HTTP 403: wrong password");
        EXPECT_EQ(server.requests().size(), 2u);
    }
    WT32Client refused(testing::test_host(2), "", 0.3, closed_port());
    EXPECT_EQ(error_of([&] {
                  refused.set_bridge(default_row(), true);
              }).rfind("ConnectionRefusedError: ", 0),
              0u);
}

TEST(SetBridge, UnauthorizedFormsAreRepeatedAfterLogin) {
    RawServer server;
    // The read succeeds; the first form gets a 401, a log-in and a second 401, which counts as a
    // refusal and leads to the legacy form. That one gets a 401 and a log-in of its own before it
    // is accepted, so the earlier log-in does not use up the later one.
    server.reply(RawServer::answer(200, "{}"));
    server.reply(RawServer::answer(401, ""));
    server.reply(RawServer::answer(302, "", "Set-Cookie: s=1\r\n"));
    server.reply(RawServer::answer(401, ""));
    server.reply(RawServer::answer(401, ""));
    server.reply(RawServer::answer(302, "", "Set-Cookie: s=2\r\n"));
    server.reply(RawServer::answer(200, "legacy"));
    WT32Client client(testing::test_host(2), "pw", 1.0, server.port());
    EXPECT_EQ(client.set_bridge(default_row(), true), "legacy");
    const auto requests = server.requests();
    std::vector<std::string> bodies;
    for (const auto& q : requests) {
        bodies.push_back(body_of(q));
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{"", kDefaultForm, "password=pw", kDefaultForm,
                                                kLegacyForm, "password=pw", kLegacyForm}));
    // The cookie of the second log-in has replaced s=1 from the first.
    EXPECT_NE(requests.back().find("Cookie: s=2\r\n"), std::string::npos);
}

}  // namespace
}  // namespace portolan
