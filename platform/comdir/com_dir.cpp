/*
 * Locates the folder of COM links, creates it and lists its entries. com_dir() works the path out
 * from the environment and the effective user at each call and creates nothing. The other
 * functions build on it, so a changed variable moves them all to another folder.
 */
#include "platform/comdir/com_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace portolan::platform {

namespace fs = std::filesystem;

fs::path com_dir() {
    if (const char* dir = std::getenv("PORTOLAN_COM_DIR"); dir != nullptr && *dir != '\0') {
        return fs::path(dir);
    }
    if (::geteuid() == 0) {
        return fs::path("/run/portolan/com");
    }
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt != nullptr && *rt != '\0') {
        return fs::path(rt) / "portolan" / "com";
    }
    // Without a runtime folder the links go under the user's home, never into a shared /tmp
    // folder whose parent another user could have made first and could swap links in.
    const char* home = std::getenv("HOME");
    std::string home_dir = home != nullptr ? home : "";
    if (home_dir.empty()) {
        passwd pw{};
        passwd* found = nullptr;
        std::vector<char> buf(16384);
        // getpwuid_r also returns 0 when the user has no entry, so `found` is checked as well. The
        // strings of `pw` live in `buf` and must be copied before it goes.
        if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) {
            home_dir = found->pw_dir;
        }
    }
    return fs::path(home_dir.empty() ? "/" : home_dir) / ".local" / "state" / "portolan" / "com";
}

void ensure_com_dir() {
    const fs::path dir = com_dir();
    // Failure to create the folder throws, unlike failure to set its mode below.
    fs::create_directories(dir);
    const auto perms = ::geteuid() == 0
                           ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec
                           : fs::perms::owner_all;
    std::error_code ec;
    fs::permissions(dir, perms, ec);  // a folder set up by someone else keeps its own mode
}

fs::path com_entry_path(std::string_view com_name) {
    return com_dir() / std::string(com_name);
}

namespace {

bool is_com_name(const std::string& name) {
    // The size test refuses a bare "COM", which all_of would accept because it is true for an
    // empty range.
    if (name.size() <= 3 || name.compare(0, 3, "COM") != 0) {
        return false;
    }
    return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<ComEntry> list_com_entries() {
    std::vector<ComEntry> out;
    std::error_code ec;
    // A failure to open or advance ends the loop, and the entries gathered so far are returned.
    for (fs::directory_iterator it(com_dir(), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!is_com_name(name)) {
            continue;
        }
        // A separate error code, so that an entry that is no link gets an empty target without
        // ending the loop.
        std::error_code lec;
        fs::path target = fs::read_symlink(it->path(), lec);
        out.push_back({std::move(name), lec ? fs::path() : std::move(target)});
    }
    // Names are compared as text: "COM10" comes before "COM2".
    std::sort(out.begin(), out.end(),
              [](const ComEntry& a, const ComEntry& b) { return a.name < b.name; });
    return out;
}

}  // namespace portolan::platform
