/*
 * Decodes a chunked HTTP body that may arrive in pieces of any size. Each feed appends to one
 * buffer and runs a state machine that alternates between size line and chunk data until a chunk
 * of size zero leads to the trailers and the end. When bytes are lacking, the machine returns with
 * its place kept, and the next feed goes on from there. Consumed input stays in the buffer until
 * the end is reached, so the caller has to limit how much it feeds.
 */
#include "device/http_chunked.h"

#include <limits>

#include "core/errors.h"
#include "device/device_text.h"

namespace portolan {

namespace {

// A fixed ASCII set, independent of the locale and well defined for negative char values, unlike
// std::isspace.
bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_ascii_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Bytes outside printable ASCII are shown as escapes, a tab as \x09, so the message tells which
// byte was in the way.
[[noreturn]] void bad_size(std::string_view field) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    for (const char ch : field) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            shown += "\\x";
            shown += kHex[c >> 4];
            shown += kHex[c & 0x0F];
        }
    }
    throw RuntimeError("Bad WT32 HTTP chunk size: '" + device_text_excerpt(shown) + "'");
}

// The chunk size of a size line (extensions after ";" ignored). A size too large for memory
// saturates: such a chunk can never be complete, and the caller's body limit ends the wait.
std::size_t parse_size(std::string_view line) {
    // Without a semicolon find gives npos, and substr then takes the whole line. "1A;name=x" is
    // read as 1A, which is 26.
    const auto semi = line.find(';');
    const std::string_view field = trim_ascii(line.substr(0, semi));
    if (field.empty()) {
        bad_size(field);
    }
    constexpr std::size_t kCap = std::numeric_limits<std::size_t>::max() / 4;
    std::size_t size = 0;
    for (const char c : field) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            bad_size(field);
        }
        // The test comes before the multiplication, so the product cannot overflow. Once at kCap
        // the size stays there, yet the remaining characters are still checked as digits.
        size = size > kCap / 16 ? kCap : size * 16 + static_cast<std::size_t>(digit);
    }
    return size;
}

}  // namespace

void ChunkedDecoder::feed(std::string_view bytes) {
    if (stage_ == Stage::done) {
        return;
    }
    in_.append(bytes);
    decode();
}

void ChunkedDecoder::decode() {
    for (;;) {
        switch (stage_) {
            case Stage::size_line: {
                const auto eol = in_.find("\r\n", std::max(pos_, scan_));
                if (eol == std::string::npos) {
                    // The last byte is searched again because it may be a "\r" whose "\n" has not
                    // arrived. An empty buffer is handled apart, as size() - 1 would wrap around.
                    scan_ = in_.empty() ? 0 : std::max(pos_, in_.size() - 1);
                    return;
                }
                need_ = parse_size(std::string_view(in_).substr(pos_, eol - pos_));
                pos_ = eol + 2;
                scan_ = pos_;
                stage_ = need_ == 0 ? Stage::trailers : Stage::chunk_data;
                break;
            }
            case Stage::chunk_data: {
                // Written with subtractions because pos_ never exceeds the buffer size, while
                // adding to a very large need_ could overflow. For "5\r\nhello\r\n" pos_ is 3 and
                // the size 10: 7 bytes remain, 5 of data and 2 of terminator.
                if (in_.size() - pos_ < need_ || in_.size() - pos_ - need_ < 2) {
                    return;
                }
                out_.append(in_, pos_, need_);
                if (in_.compare(pos_ + need_, 2, "\r\n") != 0) {
                    throw RuntimeError("Bad WT32 HTTP chunk terminator");
                }
                pos_ += need_ + 2;
                scan_ = pos_;
                stage_ = Stage::size_line;
                break;
            }
            case Stage::trailers: {
                if (in_.size() - pos_ < 2) {
                    return;
                }
                // An immediate line end means there are no trailer fields; otherwise the trailers
                // end at the first blank line.
                if (in_.compare(pos_, 2, "\r\n") == 0 ||
                    in_.find("\r\n\r\n", std::max(pos_, scan_)) != std::string::npos) {
                    stage_ = Stage::done;
                    in_.clear();
                    in_.shrink_to_fit();
                    return;
                }
                // The last three bytes may begin the four-byte end mark, so they are searched
                // again. The buffer holds at least a size line and two more bytes here, so the
                // subtraction cannot wrap.
                scan_ = std::max(pos_, in_.size() - 3);
                return;
            }
            case Stage::done:
                return;
        }
    }
}

// Input that ends early is no failure: "5\r\nhello\r\n0\r\n" gives "hello" with complete false,
// because the closing blank line is absent.
ChunkedBody decode_http_chunked_body(std::string_view data) {
    ChunkedDecoder decoder;
    decoder.feed(data);
    const bool complete = decoder.complete();
    return ChunkedBody{decoder.take_data(), complete};
}

}  // namespace portolan
