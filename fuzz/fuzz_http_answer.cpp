// libFuzzer target: a device's answer bytes through the head parser, the chunked decoder (whole
// and fed in pieces, which must agree), the device-text excerpt and the body as a JSON document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "device/device_text.h"
#include "device/http_chunked.h"
#include "device/http_response.h"

using namespace portolan;

namespace {

void check_excerpt(std::string_view bytes) {
    const std::string text = device_text_excerpt(decode_utf8_replace(bytes));
    std::size_t chars = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            std::abort();
        }
        chars += (b & 0xC0) != 0x80;
    }
    if (chars > DEVICE_TEXT_LIMIT + 3) {
        std::abort();
    }
}

void check_chunked(std::string_view body, std::size_t step) {
    ChunkedBody whole;
    bool whole_failed = false;
    try {
        whole = decode_http_chunked_body(body);
    } catch (const RuntimeError&) {
        whole_failed = true;
    }
    ChunkedDecoder pieces;
    bool pieces_failed = false;
    try {
        for (std::size_t at = 0; at < body.size(); at += step) {
            pieces.feed(body.substr(at, step));
        }
    } catch (const RuntimeError&) {
        pieces_failed = true;
    }
    if (whole_failed != pieces_failed) {
        std::abort();
    }
    if (!whole_failed && (whole.complete != pieces.complete() || whole.data != pieces.data())) {
        std::abort();
    }
}

// A body taken as a device document: whatever it holds, the value that comes out can be copied
// and written out without running out of stack.
void check_document(std::string_view body) {
    try {
        const Json value = parse_device_json(body);
        const Json copy = value;
        (void)json_one_line(copy);
    } catch (const Json::parse_error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto end = input.find("\r\n\r\n");
    const std::string_view head = input.substr(0, end);
    const std::string_view body = end == std::string_view::npos ? input : input.substr(end + 4);
    try {
        const HttpResponse response = parse_http_response_head(head);
        (void)cookie_from_set_cookie(response.header("set-cookie"));
    } catch (const RuntimeError&) {
    } catch (const ValueError&) {
    }
    const std::size_t step = size == 0 ? 1 : 1 + data[0] % 7;
    check_chunked(body, step);
    check_excerpt(input);
    check_document(body);
    return 0;
}
