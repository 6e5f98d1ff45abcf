// The configuration document, config.json in the data folder.
//
// ConfigStore::load always gives the single-port shape: the 15 keys of DEFAULT_CONFIG in their
// order with the file's values in their places, then the file's other keys (for the multi-port
// layout: `ports`). Values are not checked here. A missing or unusable file gives the defaults.
//
// Nothing of a file that cannot be used is lost: before load returns the defaults for a file that
// exists but cannot be read or parsed (or holds no object), it keeps a copy beside it,
// config.json.bad-YYYYmmdd-HHMMSS, and hands its caller a one-line notice to log.
//
// save writes through a temporary file in the same folder, flushed to disk and renamed over the
// old file, so a crash or a full disk never leaves half a configuration. Every non-empty
// `web_password` (at top level and in each element of `ports`) is stored protected for the user
// (platform/protect). A plain password from an older file still reads. A value this store read in
// protected form that did not open (its key is gone) is written back as it was read, so it opens
// again once its key returns; any other value is sealed, whatever it looks like.
#pragma once

#include <compare>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/values.h"

namespace portolan {

struct LoadedConfig {
    Json config;
    // What was wrong with an unusable file and where its copy is; none when the file was fine or
    // missing.
    std::optional<std::string> notice;
};

// Where a `web_password` stands in the document: the top level, or a row of `ports` by its `id`
// (text form; "" for a row without one) and, for an id met more than once, which of them.
struct PasswordPlace {
    bool in_row = false;
    std::string row_id;
    std::size_t repeat = 0;
    auto operator<=>(const PasswordPlace&) const = default;
};

struct SealedPassword {
    std::string plain;
    std::string form;
};

class ConfigStore {
  public:
    // The program's file, CONFIG_PATH (init_paths() must have run). save creates the file's folder
    // with its parents when missing.
    ConfigStore();
    // Any other file (tests, a temporary folder).
    explicit ConfigStore(std::filesystem::path path);

    const std::filesystem::path& path() const noexcept { return path_; }

    // Never fails for reasons of the file. Removes the temporary files an interrupted save of this
    // file left behind.
    LoadedConfig load();

    // Failures (folder, protection, a value with no JSON form, the write) reach the caller; the
    // old file is then left as it was. A save whose bytes equal the file's writes nothing.
    void save(const Json& cfg);

  private:
    std::filesystem::path path_;
    std::mutex mutex_;
    // The protected values of the last load that did not open: the only ones written unsealed.
    std::set<std::string> unopened_;
    // Place -> the sealed form its password was read in or last written with. Kept per place, not
    // per password, so rows that share a password do not show it by sharing a sealed text.
    std::map<PasswordPlace, SealedPassword> sealed_;
};

}  // namespace portolan
