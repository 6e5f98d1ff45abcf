// Whole-file reading and writing for the files the user's data lives in.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>

namespace portolan {

// The file's bytes. Throws std::system_error naming the path when it cannot be read, and
// ValueError naming it when it holds more than `max_bytes` (the rest is never read).
std::string read_file(const std::filesystem::path& path,
                      std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// How a replaced file's permission bits are chosen.
enum class FileMode {
    keep,        // the old file's bits; 0600 for a new file
    owner_only,  // always 0600, whatever the old file had
};

// Replaces the file's content as one step: a temporary file in the same folder, written, flushed
// to disk and renamed over the target, so a failure never leaves half a file (the temporary one
// is removed). A target that is a link is replaced at the file it points to. Throws
// std::system_error naming the path.
void write_file_atomically(std::filesystem::path path, const std::string& text,
                           FileMode mode = FileMode::keep);

}  // namespace portolan
