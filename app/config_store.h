// The configuration document, config.json in the data folder.
//
// load_config always gives the single-port shape: the 15 keys of DEFAULT_CONFIG in their order
// with the file's values in their places, then the file's other keys (for the multi-port layout:
// `ports`). Values are not checked here. A missing or unusable file gives the defaults.
//
// Nothing of a file that cannot be used is lost: before load_config returns the defaults for a
// file that exists but cannot be read or parsed (or holds no object), it keeps a copy beside it,
// config.json.bad-YYYYmmdd-HHMMSS, and leaves a one-line notice for the caller to log.
//
// save_config writes through a temporary file in the same folder, flushed to disk and renamed over
// the old file, so a crash or a full disk never leaves half a configuration. Every non-empty
// `web_password` (at top level and in each element of `ports`) is stored protected for the user
// (platform/protect); a plain password from an older file still reads, and a value that stays
// protected because its key is gone is written back unchanged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/values.h"

namespace portolan {

// Read CONFIG_PATH, or the given file. Never fail for reasons of the file.
Json load_config();
Json load_config(const std::filesystem::path& path);

// The notice of the last load that found an unusable file (what was wrong, where its copy is), or
// none; taking it clears it, so it is logged once.
std::optional<std::string> take_config_load_notice();

// Write `cfg` to CONFIG_PATH after ensure_dirs(), or to the given file after creating its folder.
// Failures (folder, protection, a value with no JSON form, the write) reach the caller; the old
// file is then left as it was.
void save_config(const Json& cfg);
void save_config(const Json& cfg, const std::filesystem::path& path);

}  // namespace portolan
