// Decoding of a chunked HTTP body.
//
// ChunkedDecoder takes the body bytes as they arrive and keeps its place, so every received
// byte is looked at a bounded number of times however the device splits its answer.
// decode_http_chunked_body is the same decoding over a whole input at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace portolan {

struct ChunkedBody {
    std::string data;       // the chunk data found so far, concatenated
    bool complete = false;  // the final chunk and the end of the trailers are present
};

class ChunkedDecoder {
  public:
    // Appends bytes that followed the earlier ones and decodes as far as they reach. Throws
    // RuntimeError "Bad WT32 HTTP chunk size: '<field>'" or "Bad WT32 HTTP chunk terminator".
    // Once complete, later bytes are ignored.
    void feed(std::string_view bytes);

    bool complete() const noexcept { return stage_ == Stage::done; }
    // The data of every whole chunk so far; a chunk counts once its terminator has arrived.
    const std::string& data() const noexcept { return out_; }
    std::string take_data() noexcept { return std::move(out_); }

  private:
    enum class Stage { size_line, chunk_data, trailers, done };

    void decode();

    std::string in_;
    std::string out_;
    std::size_t pos_ = 0;   // start of the item being decoded
    std::size_t scan_ = 0;  // where the search for a line end goes on
    std::size_t need_ = 0;  // data bytes of the current chunk
    Stage stage_ = Stage::size_line;
};

// The whole input at once: (decoded bytes, complete flag). Same failures as ChunkedDecoder.
ChunkedBody decode_http_chunked_body(std::string_view data);

}  // namespace portolan
