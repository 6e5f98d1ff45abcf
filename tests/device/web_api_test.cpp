// Log-in, re-login, the device documents, the wait, and the settings write, against exact answers.
#include <gtest/gtest.h>

#include <chrono>

#include "device/wt32_client.h"
#include "tests/device/error_of.h"
#include "tests/device/raw_server.h"

namespace portolan {
namespace {

using test::error_of;
using test::RawServer;

std::string body_of(const std::string& request) {
    return request.substr(request.find("\r\n\r\n") + 4);
}
std::string request_line(const std::string& request) {
    return request.substr(0, request.find("\r\n"));
}

Json default_row() {
    return Json{{"baud", 9600},   {"data_bits", 8},   {"parity", "N"},
                {"stop_bits", 1}, {"tcp_port", 4001}, {"idle_timeout_sec", 300}};
}

const std::string kDefaultForm =
    "mode=transparent_com&baud=9600&data_bits=8&parity=0&stop_bits=1&tcp_port=4001&"
    "idle_timeout_sec=300&gateway_baud=9600&gateway_data_bits=8&gateway_parity=0&"
    "gateway_stop_bits=1&gateway_tcp_port=502&gateway_rtu_timeout_ms=300&"
    "gateway_idle_timeout_sec=300";
const std::string kLegacyForm =
    "baud=9600&data_bits=8&parity=0&stop_bits=1&tcp_port=4001&idle_timeout_sec=300&"
    "gateway_baud=9600&gateway_data_bits=8&gateway_parity=0&gateway_stop_bits=1&"
    "gateway_tcp_port=502&gateway_rtu_timeout_ms=300&gateway_idle_timeout_sec=300&enabled=1";

TEST(WebApi, UnauthorizedLeadsToOneLoginAndOneRepeat) {
    RawServer server;
    server.reply(RawServer::answer(401, "who?"));
    server.reply(RawServer::answer(302, "", "Set-Cookie: sid=7; Path=/\r\nLocation: /\r\n"));
    server.reply(RawServer::answer(200, R"({"boot_id":"b1","device_id":"d1"})"));
    WT32Client client("127.0.3.2", "pä ss&=", 1.0, server.port());
    const Json status = client.get_status();
    EXPECT_EQ(status["boot_id"], "b1");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(request_line(requests[1]), "POST /login HTTP/1.1");
    EXPECT_EQ(body_of(requests[1]), "password=p%C3%A4+ss%26%3D");
    EXPECT_NE(requests[1].find("Content-Type: application/x-www-form-urlencoded\r\n"),
              std::string::npos);
    EXPECT_EQ(requests[2].find("Cookie: sid=7\r\n") != std::string::npos, true);
    EXPECT_EQ(requests[0], [&] {
        std::string r = requests[2];
        return r.replace(r.find("Cookie: sid=7\r\n"), 15, "");
    }());
}

TEST(WebApi, LoginAndStatusAnswersAreJudged) {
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
    const std::string long_body = "<html>\r\n" + std::string(400, 'y') + "\n</html>";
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
        {"status empty body", "", {RawServer::answer(200, "")}, status, "JSONDecodeError: *
