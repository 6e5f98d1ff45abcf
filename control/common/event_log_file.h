// The event log file: one line per entry, UTF-8, CR LF line ends, opened and closed for every
// entry so nothing stays open. When the file has grown past its limit it is moved to "<name>.1"
// (replacing the older one) before the next entry, so a machine that runs for months keeps at
// most two files of bounded size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace portolan {

class EventLogFile {
  public:
    static constexpr std::uintmax_t DEFAULT_LIMIT = 5u * 1024u * 1024u;

    explicit EventLogFile(std::filesystem::path path, std::uintmax_t limit = DEFAULT_LIMIT)
        : path_(std::move(path)), limit_(limit) {}

    // Creates the folder when missing, rotates when due, appends `line` (line breaks inside
    // become CR LF) and a CR LF. Throws the folder's or the file's failure.
    void append(const std::string& line) const;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path rotated_path() const;

  private:
    std::filesystem::path path_;
    std::uintmax_t limit_;
};

}  // namespace portolan
