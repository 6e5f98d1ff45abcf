/*
 * Builds the text of one HTTP/1.1 request and reads the answer from an AnswerSource. The head must
 * be read first: the same receive may already have delivered part of the body, and those bytes
 * have to be handed on to the body reader as its rest. The caller sets the size limits, and
 * exceeding one throws. A receive that returns 0 is the end of the answer, which is a failure
 * inside the head or a chunked body but merely ends a body read by length.
 */
#include "device/http_exchange.h"

#include <cstdint>

#include "core/errors.h"
#include "core/values.h"
#include "device/device_text.h"
#include "device/http_chunked.h"

namespace portolan {

namespace {

// A line break in one of these values would end its header line and start another. The error names
// the field but not its content, so a cookie does not get into the message.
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

[[noreturn]] void body_too_large(std::size_t max_body_bytes) {
    throw RuntimeError("WT32 HTTP response body is larger than " + std::to_string(max_body_bytes) +
                       " bytes");
}

std::string read_chunked(AnswerSource& source, const std::string& rest,
                         std::size_t max_body_bytes) {
    ChunkedDecoder decoder;
    // Counts bytes as received, size lines and terminators included. This bounds the decoder's
    // buffer as well as the result, and ends the wait for a chunk whose announced size can never
    // arrive.
    std::size_t received = rest.size();
    if (received > max_body_bytes) {
        body_too_large(max_body_bytes);
    }
    decoder.feed(rest);
    while (!decoder.complete()) {
        // A fresh string for each round: receive appends to its argument, and the decoder must get
        // every byte just once.
        std::string more;
        if (source.receive(more) == 0) {
            throw RuntimeError("WT32 HTTP chunked response ended before final chunk");
        }
        received += more.size();
        if (received > max_body_bytes) {
            body_too_large(max_body_bytes);
        }
        decoder.feed(more);
    }
    return decoder.take_data();
}

}  // namespace

std::string build_http_request(std::string_view method, std::string_view path,
                               std::string_view host, std::string_view cookie,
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
    // With an empty body neither header is written, and content_type is ignored.
    if (!body.empty()) {
        head.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
        head.append("Content-Type: ")
            .append(content_type.empty() ? std::string_view("application/octet-stream")
                                         : content_type)
            .append("\r\n");
    }
    head.append("\r\n");
    // Must run before the body is appended, since the body may hold any bytes. The position in the
    // error is therefore an offset into the head.
    require_ascii(head);
    head.append(body);
    return head;
}

AnswerHead read_http_head(AnswerSource& source, std::size_t max_head_bytes) {
    // Searches only the bytes not searched before, so a head that trickles in is not rescanned.
    std::string data;
    std::size_t head_end = std::string::npos;
    std::size_t searched = 0;
    for (;;) {
        head_end = data.find("\r\n\r\n", searched);
        if (head_end != std::string::npos) {
            break;
        }
        // A head of the allowed size has its terminator complete within max_head_bytes + 4 bytes.
        // With a limit of 100, 104 bytes without a terminator prove that the head is too long, so
        // reading stops.
        if (data.size() > max_head_bytes + 3) {
            break;
        }
        // The last three bytes are kept in the search because the terminator can be split between
        // two receives, for example "\r\n\r" and then "\n".
        searched = data.size() < 3 ? 0 : data.size() - 3;
        if (source.receive(data) == 0) {
            throw RuntimeError("WT32 HTTP response has no header terminator");
        }
    }
    // The limit is tested again for a terminator that was found, since one receive can deliver it
    // together with a head that is too long.
    if (head_end == std::string::npos || head_end > max_head_bytes) {
        throw RuntimeError("WT32 HTTP response head is larger than " +
                           std::to_string(max_head_bytes) + " bytes");
    }
    AnswerHead head{parse_http_response_head(std::string_view(data).substr(0, head_end)), {}};
    // The 4 skips the terminator, which belongs neither to the parsed head nor to the body.
    head.rest = data.substr(head_end + 4);
    return head;
}

std::string read_http_body(AnswerSource& source, const HttpResponse& head, std::string rest,
                           std::size_t max_body_bytes) {
    // Tested before Content-Length, so a chunked answer is decoded as such even when it also
    // carries a length. Lower-casing accepts any spelling, such as "Chunked".
    if (lower(head.header("transfer-encoding")).find("chunked") != std::string::npos) {
        return read_chunked(source, rest, max_body_bytes);
    }

    const std::string length_text = head.header("content-length");
    std::int64_t expected = 0;
    if (!length_text.empty()) {
        const auto parsed = integer_from_text(length_text);
        if (!parsed) {
            throw ValueError("invalid HTTP Content-Length: '" + device_text_excerpt(length_text) +
                             "'");
        }
        // A negative length is a number but no usable size, and it would turn into a huge value in
        // the cast to size_t below.
        if (*parsed < 0) {
            throw RuntimeError("Bad WT32 HTTP Content-Length: " + std::to_string(*parsed));
        }
        expected = *parsed;
    }
    // The limit applies to bytes that have arrived, not to the announced length, and is checked
    // before any wait.
    if (rest.size() > max_body_bytes) {
        body_too_large(max_body_bytes);
    }
    while (static_cast<std::int64_t>(rest.size()) < expected) {
        // The connection ended before the announced length; the shorter body is returned without
        // an error.
        if (source.receive(rest) == 0) {
            break;
        }
        if (rest.size() > max_body_bytes) {
            body_too_large(max_body_bytes);
        }
    }
    // Bytes past the announced length are cut: 8 received with a length of 5 leave 5. An expected
    // value of 0 also stands for an absent header, so nothing is cut then.
    if (expected != 0 && static_cast<std::int64_t>(rest.size()) > expected) {
        rest.resize(static_cast<std::size_t>(expected));
    }
    return rest;
}

}  // namespace portolan
