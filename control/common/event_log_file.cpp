/*
 * Appends one entry to a log file, first moving an oversized file aside, and writes each line feed
 * as CR LF.
 */
#include "control/common/event_log_file.h"

#include <fstream>
#include <system_error>

#include "core/errors.h"

namespace portolan {

std::filesystem::path EventLogFile::rotated_path() const {
    std::filesystem::path rotated = path_;
    rotated += ".1";
    return rotated;
}

void EventLogFile::append(const std::string& line) const {
    if (path_.has_parent_path()) {
        std::filesystem::create_directories(path_.parent_path());
    }
    // A missing file sets ec, so the first entry skips rotation; a failed rename is ignored and
    // the entry goes to the old file.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path_, ec);
    if (!ec && size > limit_) {
        std::filesystem::rename(path_, rotated_path(), ec);
    }
    std::string text;
    text.reserve(line.size() + 2);
    for (char c : line) {
        if (c == '\n') {
            text += "\r\n";
        } else {
            text += c;
        }
    }
    text += "\r\n";
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    if (!out) {
        raise_os_error("cannot open " + path_.string(), errno);
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a full disk shows in the stream state tested next.
    out.close();
    if (!out) {
        raise_os_error("cannot write " + path_.string(), errno);
    }
}

}  // namespace portolan
