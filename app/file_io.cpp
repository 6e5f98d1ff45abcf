/*
 * Reads whole files in chunks under a size limit, and replaces files by way of a temporary
 * neighbour. Failed system calls become exceptions carrying the error code and a path. In the
 * write path the order matters: permissions, data, flush, close, rename, then a flush of the
 * folder.
 */
#include "app/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/errors.h"
#include "core/unique_fd.h"

namespace portolan {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_errno(const fs::path& path, int code) {
    throw std::system_error(code, std::generic_category(), path.string());
}

}  // namespace

std::string read_file(const fs::path& path, std::size_t max_bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw_errno(path, errno != 0 ? errno : EIO);
    }
    std::string text;
    char chunk[64 * 1024];
    while (in) {
        in.read(chunk, sizeof chunk);
        const auto got = static_cast<std::size_t>(in.gcount());
        // Subtracting cannot wrap, because the text never grows past the limit, whereas adding
        // could overflow with the default maximum. With a limit of 100000, a first chunk of 65536
        // leaves room for 34464; exactly that many still pass.
        if (got > max_bytes - text.size()) {
            throw ValueError(path.string() + ": файл больше " + std::to_string(max_bytes) +
                             " байт");
        }
        // The last, short read sets the stream's fail state but still delivers bytes, so they are
        // appended before the loop condition is tested again.
        text.append(chunk, got);
    }
    if (in.bad()) {
        throw_errno(path, EIO);
    }
    return text;
}

void write_file_atomically(fs::path path, const std::string& text, FileMode mode) {
    // Renaming over a link would replace the link itself and leave the file it points to
    // unchanged.
    if (fs::is_symlink(path)) {
        path = fs::weakly_canonical(path);
    }
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::string temp = path.string() + ".tmp-XXXXXX";
    // mkstemp overwrites the six X characters in place, so temp then holds the real name needed
    // for the rename and the cleanup.
    UniqueFd fd(::mkstemp(temp.data()));
    if (fd.get() < 0) {
        throw_errno(temp, errno);
    }
    try {
        // mkstemp made the file 0600; a kept mode widens it only where the old file was wider.
        struct stat old {};
        // The mask drops the file type bits: 0100644 becomes 0644. If stat fails, as for a new
        // file, 0600 stays.
        if (mode == FileMode::keep && ::stat(path.c_str(), &old) == 0 &&
            ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
            throw_errno(temp, errno);
        }
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                throw_errno(temp, errno);
            }
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(fd.get()) != 0 || fd.close() != 0) {
            throw_errno(temp, errno);
        }
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            throw_errno(path, errno);
        }
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // The rename itself is durable only once the folder is flushed; a failure here changes
    // nothing about the content, which is already in place.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
}

}  // namespace portolan
