// libFuzzer target: any bytes as config.json through the loader and the migration to the table
// layout. The outcome is always a table of at least one row with distinct, non-empty ids (or the
// defaults), whatever the file holds; nothing may crash or hang.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "app/config_store.h"
#include "app/config_text.h"
#include "app/constants.h"
#include "control/main/config_migration.h"
#include "core/errors.h"
#include "core/json_input.h"

using namespace portolan;

namespace {

std::filesystem::path work_dir;

void check(const MultiPortConfig& cfg) {
    if (cfg.ports.empty()) {
        std::abort();
    }
    std::set<std::string> ids;
    for (const PortRow& row : cfg.ports) {
        if (row->id.empty() || !ids.insert(row->id).second) {
            std::abort();
        }
    }
    const Json saved = cfg.to_json();
    if (saved.size() != 2 || !saved.contains("ports") || !saved.contains("setupc_path")) {
        std::abort();
    }
    try {
        (void)config_text(saved);
    } catch (const ValueError&) {
        // A value with no JSON form is refused by the writer, never written half.
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "portolan-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    work_dir = pattern;
    // No key file and no data folder of the user's are ever touched.
    ::setenv("XDG_DATA_HOME", (work_dir / "data").c_str(), 1);
    ::setenv("APPDATA", (work_dir / "appdata").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = work_dir / "config.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const Json loaded = ConfigStore(file).load().config;
    check(migrate_config(loaded));

    // The migration also takes documents the loader never gives (arrays, texts, numbers).
    try {
        const std::string_view text(reinterpret_cast<const char*>(data), size);
        check(migrate_config(parse_json_input(text, SETTINGS_JSON_MAX_BYTES)));
    } catch (const Json::parse_error&) {
    }

    // Copies of unusable files pile up otherwise.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(work_dir, ec)) {
        if (entry.path().filename().string().starts_with("config.json.bad-")) {
            std::filesystem::remove(entry.path(), ec);
        }
    }
    return 0;
}
