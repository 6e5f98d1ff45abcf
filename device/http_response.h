// The device's HTTP answer: the response triple and the parser of its head.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace portolan {

// Result of one request. Header names are lower-cased and trimmed, values trimmed; the head's
// bytes are read as ISO-8859-1 and kept as UTF-8 text. When a name repeats, the last line wins.
struct HttpResponse {
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;  // raw bytes

    // The value of a header (name in lower case), empty when missing.
    std::string header(const std::string& name) const;
};

// Parses the head bytes (everything before the empty line): the status line and the header
// lines. Fails with RuntimeError "Bad WT32 HTTP status: <line>" when the status line has fewer
// than two fields and ValueError when its code is no decimal integer. The body is left empty.
HttpResponse parse_http_response_head(std::string_view head);

// The cookie a Set-Cookie value carries: the text before its first ";".
std::string cookie_from_set_cookie(std::string_view value);

}  // namespace portolan
