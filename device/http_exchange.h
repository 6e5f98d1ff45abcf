// The three steps of one HTTP exchange with a device, apart from the socket that carries it:
// the request bytes, the answer's head and the answer's body.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "device/http_response.h"

namespace portolan {

// The request bytes: the request line, Host, User-Agent, Accept, Connection: close, then
// Cookie when `cookie` is not empty, Content-Length and Content-Type (application/octet-stream
// when `content_type` is empty) when `body` is not empty, the empty line and the body.
// A host or cookie holding a control character, or a head holding a non-ASCII character, is
// refused with ValueError: nothing may be written into the head that the device would read as
// another line.
std::string build_http_request(std::string_view method, std::string_view path,
                               std::string_view host, std::string_view cookie,
                               std::string_view body = {}, std::string_view content_type = {});

// Where an answer's bytes come from. receive() appends what one receive brought to `into` and
// gives how many bytes that was (0: the device closed); it throws the socket's failures.
class AnswerSource {
  public:
    virtual ~AnswerSource() = default;
    virtual std::size_t receive(std::string& into) = 0;
};

// An answer's head, parsed (body empty), and the bytes that came after its empty line.
struct AnswerHead {
    HttpResponse response;
    std::string rest;
};

// Receives up to the empty line. RuntimeError when the device closes before it, or when the
// head is longer than `max_head_bytes`; the head's own faults as parse_http_response_head.
AnswerHead read_http_head(AnswerSource& source, std::size_t max_head_bytes);

// The body that follows `head`, starting with the bytes already received after it (`rest`):
// chunked when Transfer-Encoding names chunked, else up to Content-Length (fewer when the device
// closes first), else exactly `rest`. RuntimeError when more than `max_body_bytes` arrive, for a
// negative length and for a chunked body that ends early; ValueError for a length that is no
// integer.
std::string read_http_body(AnswerSource& source, const HttpResponse& head, std::string rest,
                           std::size_t max_body_bytes);

}  // namespace portolan
