/*
 * Turns the bytes before an answer's empty line into a status and a header map. The whole head is
 * converted to UTF-8 first, then one loop walks its lines: the first must yield the status code,
 * later ones add headers. Names are stored in lower case, so a lookup in any other case finds
 * nothing.
 */
#include "device/http_response.h"

#include <limits>

#include "core/errors.h"
#include "core/values.h"
#include "device/device_text.h"

namespace portolan {

std::string HttpResponse::header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

namespace {

int parse_status_code(const std::string& field) {
    const auto code = integer_from_text(field);
    // A number that parses but does not fit an int is refused too, so the cast below cannot change
    // its value.
    if (!code || *code < std::numeric_limits<int>::min() ||
        *code > std::numeric_limits<int>::max()) {
        throw ValueError("invalid HTTP status code: '" + device_text_excerpt(field) + "'");
    }
    return static_cast<int>(*code);
}

}  // namespace

HttpResponse parse_http_response_head(std::string_view head) {
    const std::string text = latin1_to_utf8(head);
    HttpResponse response;
    std::size_t line_start = 0;
    bool first = true;
    // The last line has no CRLF: its end becomes size and the next start size + 2, which ends the
    // loop. An empty head still enters once and fails for want of a space.
    while (line_start <= text.size()) {
        auto line_end = text.find("\r\n", line_start);
        if (line_end == std::string::npos) {
            line_end = text.size();
        }
        const std::string_view line(text.data() + line_start, line_end - line_start);
        if (first) {
            first = false;
            const auto blank = line.find(' ');
            if (blank == std::string_view::npos) {
                throw RuntimeError("Bad WT32 HTTP status: " + device_text_excerpt(line));
            }
            const auto rest = line.substr(blank + 1);
            // "HTTP/1.1 200 OK" leaves "200 OK", then "200"; without a reason phrase, npos makes
            // substr take everything left.
            response.status = parse_status_code(std::string(rest.substr(0, rest.find(' '))));
        } else {
            const auto colon = line.find(':');
            if (colon != std::string_view::npos) {
                // Split at the first colon only, so "Host: a:80" keeps "a:80".
                response.headers[lower(strip(line.substr(0, colon)))] =
                    strip(line.substr(colon + 1));
            }
        }
        line_start = line_end + 2;
    }
    return response;
}

std::string cookie_from_set_cookie(std::string_view value) {
    return std::string(value.substr(0, value.find(';')));
}

}  // namespace portolan
