// The device HTTP transport against a loopback server that sends exact bytes.
#include <gtest/gtest.h>

#include <chrono>

#include "device/http_chunked.h"
#include "device/http_exchange.h"
#include "device/wt32_client.h"
#include "tests/device/error_of.h"
#include "tests/device/raw_server.h"

namespace portolan {
namespace {

using test::error_of;
using test::RawServer;

// The blanks and tab around the host are there to be trimmed by the client, so the tests that
// connect through this helper depend on that trimming.
WT32Client client_for(const RawServer& server, double timeout = 1.0) {
    return WT32Client("  " + testing::test_host(2) + " \t", "", timeout, server.port());
}

// Replies are queued first and served in order, one per request, while the client carries its
// cookie from answer to answer: sid=42 from the first goes out with the next three requests, and
// sid=43 from the 401 goes out with the fifth.
TEST(HttpTransport, RequestHeadIsByteExact) {
    RawServer server;
    // Two cookie lines in one answer: the later one is kept, and its attributes are dropped, so
    // "sid=42; HttpOnly" is stored as "sid=42".
    server.reply(RawServer::answer(200, "ok",
                                   "Set-Cookie: a=1; Path=/\r\nSet-Cookie: sid=42; HttpOnly\r\n"));
    server.reply(RawServer::answer(200, ""));
    server.reply(RawServer::answer(200, ""));
    server.reply(RawServer::answer(401, "", "Set-Cookie: sid=43\r\n"));
    server.reply(RawServer::answer(200, "", "Set-Cookie: \r\n"));
    server.reply(RawServer::answer(200, ""));
    WT32Client client = client_for(server);
    EXPECT_EQ(client.host, testing::test_host(2));

    const HttpResponse first = client._request("GET", "/status");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "ok");
    EXPECT_EQ(first.header("set-cookie"), "sid=42; HttpOnly");  // the last line wins
    EXPECT_EQ(client.cookie, "sid=42");
    client._request("POST", "/api/rs485-bridge", "a=1&b=2", "application/x-www-form-urlencoded");
    // A body with an empty content type is sent as application/octet-stream, which the third
    // captured request confirms.
    client._request("POST", "/x", "\x01\x02", "");
    EXPECT_EQ(client._request("POST", "/api/rs485-bridge/disconnect").status, 401);
    EXPECT_EQ(client.cookie, "sid=43");  // a 401 answer's cookie counts too
    client._request("GET", "/a");        // an empty Set-Cookie leaves the cookie alone
    EXPECT_EQ(client.cookie, "sid=43");

    const auto requests = server.requests();
    // ASSERT stops the test here on a wrong count, because the checks below index into the vector
    // and would read past its end.
    ASSERT_EQ(requests.size(), 5u);
    // The header order is part of the expectation, and Host carries no port even though the client
    // connects to the server's own one.
    const std::string common =
        "Host: " + testing::test_host(2) +
        "\r\nUser-Agent: Portolan/0.1\r\nAccept: */*\r\nConnection: close\r\n";
    EXPECT_EQ(requests[0], "GET /status HTTP/1.1\r\n" + common + "\r\n");
    EXPECT_EQ(requests[1], "POST /api/rs485-bridge HTTP/1.1\r\n" + common +
                               "Cookie: sid=42\r\nContent-Length: 7\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\n\r\na=1&b=2");
    EXPECT_EQ(requests[2], "POST /x HTTP/1.1\r\n" + common +
                               "Cookie: sid=42\r\nContent-Length: 2\r\n"
                               "Content-Type: application/octet-stream\r\n\r\n\x01\x02");
    // A POST without a body sends neither Content-Length nor Content-Type.
    EXPECT_EQ(requests[3],
              "POST /api/rs485-bridge/disconnect HTTP/1.1\r\n" + common + "Cookie: sid=42\r\n\r\n");
    EXPECT_EQ(requests[4], "GET /a HTTP/1.1\r\n" + common + "Cookie: sid=43\r\n\r\n");
}

TEST(HttpTransport, UnsafeHeadIsRefusedBeforeConnecting) {
    RawServer server;
    // The reported byte is a zero-based offset into the whole head. For the last row the request
    // line takes 16 bytes, Host 17, User-Agent 26, Accept 13 and Connection 19, which makes 91;
    // "Cookie: sid=" adds 12, so the first byte of the accented letter is byte 103.
    const struct {
        std::string host, cookie, expected;
    } cases[] = {
        {"127.0.3.2\r\nX-Evil: 1", "",
         "ValueError: WT32 host holds a control character; request refused"},
        {"127.0.3.2", "sid=1\nX: y",
         "ValueError: WT32 cookie holds a control character; request refused"},
        {"127.0.3.2", std::string("sid=\x01", 5),
         "ValueError: WT32 cookie holds a control character; request refused"},
        {"127.0.3.2", "sid=\xC3\xA9",
         "ValueError: WT32 HTTP request head holds a non-ASCII character at byte 103"},
    };
    for (const auto& c : cases) {
        WT32Client client(c.host, "", 1.0, server.port());
        // The cookie is set directly, after construction, since no answer has arrived that could
        // supply one.
        client.cookie = c.cookie;
        EXPECT_EQ(error_of([&] { client._request("GET", "/"); }), c.expected) << c.host << c.cookie;
    }
    // The error text alone wouldn't show that nothing was sent; an empty request list does.
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpExchange, RequestBytesAreBuiltWithoutASocket) {
    const std::string common =
        "Host: 127.0.3.2\r\nUser-Agent: Portolan/0.1\r\nAccept: */*\r\nConnection: close\r\n";
    EXPECT_EQ(build_http_request("GET", "/status", "127.0.3.2", ""),
              "GET /status HTTP/1.1\r\n" + common + "\r\n");
    EXPECT_EQ(build_http_request("POST", "/api/rs485-bridge/disconnect", "127.0.3.2", "sid=1"),
              "POST /api/rs485-bridge/disconnect HTTP/1.1\r\n" + common + "Cookie: sid=1\r\n\r\n");
    EXPECT_EQ(build_http_request("POST", "/login", "127.0.3.2", "", "password=", "text/plain"),
              "POST /login HTTP/1.1\r\n" + common +
                  "Content-Length: 9\r\nContent-Type: text/plain\r\n\r\npassword=");
    // The body is bytes, never judged; only the head must be ASCII.
    EXPECT_TRUE(build_http_request("POST", "/x", "127.0.3.2", "", "\xC3\xA9")
                    .ends_with("Content-Length: 2\r\nContent-Type: application/octet-stream\r\n"
                               "\r\n\xC3\xA9"));
    // "GET /" fills bytes 0 to 4, so the first non-ASCII byte is byte 5.
    EXPECT_EQ(error_of([] { build_http_request("GET", "/\xC3\xA9", "127.0.3.2", ""); }),
              "ValueError: WT32 HTTP request head holds a non-ASCII character at byte 5");
    // A tab inside the host is refused as a control character. The client trims the outer ones
    // before a request is built, which is why client_for may add them.
    EXPECT_EQ(error_of([] { build_http_request("GET", "/", "127.0.3.2\tx", ""); }),
              "ValueError: WT32 host holds a control character; request refused");
}

// Answer bytes handed over in the given pieces, then the end of the stream.
class ScriptedSource final : public AnswerSource {
  public:
    explicit ScriptedSource(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
    // Appends one piece and returns its size, leaving earlier bytes in `into` alone. 0 means the
    // end of the stream, so an empty piece in the script would be taken for the end.
    std::size_t receive(std::string& into) override {
        if (next_ == pieces_.size()) {
            return 0;
        }
        into += pieces_[next_];
        return pieces_[next_++].size();
    }
    // Counts the calls that handed over a piece; calls at the end of the stream don't add to it.
    std::size_t receives() const { return next_; }

  private:
    std::vector<std::string> pieces_;
    std::size_t next_ = 0;
};

// Head and body are read apart from any socket: the head stops at its empty line however the
// bytes are split, the body takes over the bytes after it, and both keep their limits.
TEST(HttpExchange, HeadAndBodyReadFromAnySource) {
    // The cuts fall inside a header name and inside the empty line. The third piece completes the
    // head and leaves "ab" over; the body needs 5 bytes, so it takes "cde" from the fourth piece
    // and leaves "zzz" unread.
    ScriptedSource split({"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 5\r\n\r", "\nab", "cde", "zzz"});
    AnswerHead head = read_http_head(split, 1024);
    EXPECT_EQ(head.response.status, 200);
    EXPECT_EQ(head.rest, "ab");
    EXPECT_EQ(split.receives(), 3u);
    EXPECT_EQ(read_http_body(split, head.response, head.rest, 1024), "abcde");
    EXPECT_EQ(split.receives(), 4u);  // nothing is read beyond the length

    // The head is 64 bytes long and arrives in a single piece, so the limit must hold even when
    // the terminator is already there.
    ScriptedSource big_head({"HTTP/1.1 200 OK\r\nX: " + std::string(40, 'a') + "\r\n\r\n"});
    EXPECT_EQ(error_of([&] { read_http_head(big_head, 32); }),
              "RuntimeError: WT32 HTTP response head is larger than 32 bytes");

    ScriptedSource chunked({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nab",
                            "cd\r\n4\r\nefgh\r\n0\r\n\r\n"});
    head = read_http_head(chunked, 1024);
    EXPECT_EQ(read_http_body(chunked, head.response, head.rest, 1024), "abcdefgh");
    // The same answer as before, now with a limit of 10. Its decoded body is just 8 bytes, yet it
    // fails, because the limit counts the chunk framing as well: the raw body is 23 bytes.
    ScriptedSource over({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nab",
                         "cd\r\n4\r\nefgh\r\n0\r\n\r\n"});
    head = read_http_head(over, 1024);
    EXPECT_EQ(error_of([&] { read_http_body(over, head.response, head.rest, 10); }),
              "RuntimeError: WT32 HTTP response body is larger than 10 bytes");
}

struct AnswerCase {
    const char* name;
    RawServer::Reply reply;
    std::string expected;  // body, or the error line when it starts with "!"
    // Compared just for rows that expect a body; a row that expects an error has no response to
    // check.
    int status = 200;
};

TEST(HttpTransport, AnswersAreReadAsTheDeviceSentThem) {
    const std::string big_head = "HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a') + "\r\n\r\n";
    // Both the announced 2000000 bytes and the 1100000 sent exceed the limit of 1048576.
    const std::string big_body =
        "HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n" + std::string(1100000, 'b');
    std::string big_chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Each chunk announces hex 1000, which is 4096 bytes, so 300 of them carry 1228800 bytes and
    // pass the limit. No final chunk is needed, as reading fails before the end.
    for (int i = 0; i < 300; ++i) {
        big_chunked += "1000\r\n" + std::string(4096, 'c') + "\r\n";
    }
    // The escape byte and the lone CR each become a blank in the error text, and the CR doesn't
    // end the status line. "HTTP/1.1 [31m " takes 14 characters, which leaves 286 of the x's
    // before the cut at 300.
    const std::string crafted_status = "HTTP/1.1\x1b[31m\r" + std::string(1000, 'x');
    // Each part is a pause followed by the bytes to send. Bodies that end early differ by framing:
    // with a length, the short "abcd" is returned as it is; with chunks, a missing end is an
    // error. Without either, the body is what came along with the head, so "def" after the pause
    // is not waited for.
    const std::vector<AnswerCase> cases = {
        {"closed without answer", {}, "!RuntimeError: WT32 HTTP response has no header terminator"},
        {"version alone",
         {{{0, "HTTP/1.1\r\n\r\n"}}},
         "!RuntimeError: Bad WT32 HTTP status: HTTP/1.1"},
        {"code not a number",
         {{{0, "HTTP/1.1 OK fine\r\n\r\n"}}},
         "!ValueError: invalid HTTP status code: 'OK'"},
        {"two blanks",
         {{{0, "HTTP/1.1  200 OK\r\n\r\n"}}},
         "!ValueError: invalid HTTP status code: ''"},
        {"crafted status line is cut and cleaned",
         {{{0, crafted_status + "\r\n\r\n"}}},
         "!RuntimeError: Bad WT32 HTTP status: " + ("HTTP/1.1 [31m " + std::string(286, 'x')) +
             "..."},
        {"server error is an answer", {{{0, RawServer::answer(500, "oops")}}}, "oops", 500},
        {"no length: only what came with the head",
         {{{0, "HTTP/1.1 200 OK\r\n\r\nabc"}, {0.2, "def"}}},
         "abc"},
        {"length longer than sent",
         {{{0, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd"}}},
         "abcd"},
        {"bytes beyond length dropped",
         {{{0, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"}}},
         "abc"},
        {"length arrives in parts",
         {{{0, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nab"}, {0.05, "cd"}, {0.05, "ef"}}},
         "abcdef"},
        {"length not a number",
         {{{0, "HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\n"}}},
         "!ValueError: invalid HTTP Content-Length: 'ten'"},
        {"negative length",
         {{{0, "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc"}}},
         "!RuntimeError: Bad WT32 HTTP Content-Length: -5"},
        {"chunked wins over length, gzip not undone",
         {{{0,
            "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: gzip, "
            "Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}}},
         "abc"},
        {"chunk extensions and trailers, split anywhere",
         {{{0, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a;name=va"},
           {0.02, "lue\r\nabcdefghijklmnopqrstuvwxyz\r"},
           {0.02, "\n2\r\n!!\r\n0\r\nX-Trailer: 1\r"},
           {0.02, "\n\r\n"}},
          true},
         "abcdefghijklmnopqrstuvwxyz!!"},
        {"chunked without final chunk",
         {{{0, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n"}}},
         "!RuntimeError: WT32 HTTP chunked response ended before final chunk"},
        {"bad chunk terminator",
         {{{0, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n"}}},
         "!RuntimeError: Bad WT32 HTTP chunk terminator"},
        {"head over its limit",
         {{{0, big_head}}},
         "!RuntimeError: WT32 HTTP response head is larger than 65536 bytes"},
        {"body over its limit",
         {{{0, big_body}}},
         "!RuntimeError: WT32 HTTP response body is larger than 1048576 bytes"},
        {"chunked body over its limit",
         {{{0, big_chunked}}},
         "!RuntimeError: WT32 HTTP response body is larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server for each row keeps a reply from being served to another row's request.
        RawServer server;
        server.reply(c.reply);
        WT32Client client = client_for(server);
        // Declared outside the lambda so that the answer is still there for the checks after the
        // call.
        HttpResponse response;
        const std::string error = error_of([&] { response = client._request("GET", "/"); });
        if (c.expected.starts_with("!")) {
            EXPECT_EQ(error, c.expected.substr(1));
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(response.status, c.status);
            EXPECT_EQ(response.body, c.expected);
        }
    }
}

TEST(HttpTransport, TricklingDeviceMeetsTheRequestDeadline) {
    RawServer server;
    RawServer::Reply trickle;
    const std::string answer = RawServer::answer(200, "{}");
    // One part per character, each after a pause of 0.05. That is shorter than the client's 0.2
    // timeout, so no single wait runs out and the limit on the whole request has to end it.
    for (char c : answer) {
        trickle.parts.push_back({0.05, std::string(1, c)});
    }
    server.reply(trickle);
    WT32Client client = client_for(server, 0.2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of([&] { client._request("GET", "/status"); }),
              "RuntimeError: WT32 HTTP response took longer than 0.6 s");
    // Measures the wait itself, since the message alone wouldn't show that the call returned soon
    // after the 0.6 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(HttpTransport, SocketFailuresPassThroughWithTheirKind) {
    int closed_port;
    {
        // Port 0 lets the system choose a free port. The listener is closed at the end of this
        // block, which leaves a known port with nobody listening.
        net::TcpListener gone(testing::test_host(2), 0);
        closed_port = gone.port();
    }
    WT32Client refused(testing::test_host(2), "", 0.5, closed_port);
    EXPECT_EQ(error_of([&] { refused._request("GET", "/"); }).rfind("ConnectionRefusedError: ", 0),
              0u);

    RawServer server;
    server.reply(RawServer::Reply{{}, true});  // accepts, reads, never answers
    WT32Client client = client_for(server, 0.2);
    // Complete silence runs into the socket timeout and keeps its own error kind, unlike the
    // trickling answer, which ends in a RuntimeError for the whole request.
    EXPECT_EQ(error_of([&] { client._request("GET", "/"); }), "TimeoutError: timed out");
}

// `data` and `complete` are compared just when `error` is empty. `complete` means that the zero
// chunk and the empty line after its trailers have both been read.
struct ChunkCase {
    std::string input;
    std::string data;
    bool complete;
    std::string error;
};

TEST(ChunkedDecoding, WholeInputAndBytewiseFeedingAgree) {
    // Sizes are hexadecimal, and an extension or blanks after them are ignored: "A \t; x"
    // announces 10 bytes. A chunk joins the data once its closing line break has arrived, so
    // "defg" without one leaves just "abc". A size of 24 f digits is more than 64 bits hold, yet
    // it counts as an unfinished chunk, not as an error.
    const std::vector<ChunkCase> cases = {
        {"", "", false, ""},
        {"1a;ext=1\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n", "abcdefghijklmnopqrstuvwxyz", true,
         ""},
        {"3\r\nabc\r\n0\r\n\r\n", "abc", true, ""},
        {"3\r\nabc\r\n0\r\nX: 1\r\nY: 2\r\n\r\n", "abc", true, ""},
        {"3\r\nabc\r\n0\r\n", "abc", false, ""},
        {"3\r\nabc\r\n0\r\nX: 1\r\n", "abc", false, ""},
        {"3\r\nabc\r\n4\r\nde", "abc", false, ""},
        {"3\r\nabc\r\n4\r\ndefg", "abc", false, ""},
        {"A \t; x\r\n0123456789\r\n0\r\n\r\n", "0123456789", true, ""},
        {"3\r\nabcX\r\n", "", false, "RuntimeError: Bad WT32 HTTP chunk terminator"},
        {"zz\r\n", "", false, "RuntimeError: Bad WT32 HTTP chunk size: 'zz'"},
        {"-1\r\n", "", false, "RuntimeError: Bad WT32 HTTP chunk size: '-1'"},
        {";x\r\n", "", false, "RuntimeError: Bad WT32 HTTP chunk size: ''"},
        {"3\r\nabc\r\n1\xff\x01\r\n", "", false,
         "RuntimeError: Bad WT32 HTTP chunk size: '1\\xff\\x01'"},
        {"ffffffffffffffffffffffff\r\nab", "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        ChunkedBody whole;
        EXPECT_EQ(error_of([&] { whole = decode_http_chunked_body(c.input); }), c.error);
        if (c.error.empty()) {
            EXPECT_EQ(whole.data, c.data);
            EXPECT_EQ(whole.complete, c.complete);
        }
        // Feeding single bytes puts a cut at every possible place, including between CR and LF,
        // and must give the same data, completeness and error text as the whole input.
        ChunkedDecoder bytewise;
        EXPECT_EQ(error_of([&] {
                      for (char ch : c.input) {
                          // The view points at the loop variable, which changes with the next
                          // byte, so the decoder has to keep what it needs from one call to the
                          // next.
                          bytewise.feed(std::string_view(&ch, 1));
                      }
                  }),
                  c.error);
        if (c.error.empty()) {
            EXPECT_EQ(bytewise.data(), c.data);
            EXPECT_EQ(bytewise.complete(), c.complete);
        }
    }
}

}  // namespace
}  // namespace portolan
