/*
 * Finds the program folder from the running executable and the data folder from the environment.
 * The folder functions work their answer out anew on each call, while init_paths stores the two
 * file paths once for the rest of the run. It creates no folder; ensure_dirs does that separately.
 */
#include "app/paths.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "app/constants.h"

namespace portolan {

namespace fs = std::filesystem;

namespace {

// An environment variable's value; empty when unset.
std::string env_text(const char* name) {
    // getenv returns null for an unset variable, which must not reach the std::string constructor.
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

fs::path app_base_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Where the link cannot be read, the current folder stands in for the program folder.
    if (ec || exe.empty()) {
        return fs::current_path();
    }
    return exe.parent_path();
}

fs::path resource_path(std::initializer_list<std::string_view> parts) {
    fs::path path = app_base_dir();
    for (std::string_view part : parts) {
        // An absolute part would discard everything joined before it, so parts have to be
        // relative.
        path /= part;
    }
    return path;
}

fs::path app_icon_png_path() {
    return resource_path({APP_ICON_DIR, APP_ICON_PNG_NAME});
}

fs::path app_icon_ico_path() {
    return resource_path({APP_ICON_DIR, APP_ICON_ICO_NAME});
}

fs::path app_data_dir() {
    // The value is used as it stands: a relative one is relative to the current folder.
    if (std::string appdata = env_text("APPDATA"); !appdata.empty()) {
        return fs::path(appdata) / "Portolan";
    }
    if (std::string config_home = env_text("XDG_CONFIG_HOME"); !config_home.empty()) {
        return fs::path(config_home) / "Portolan";
    }
    if (std::string home = env_text("HOME"); !home.empty()) {
        return fs::path(home) / ".config" / "Portolan";
    }
    return fs::current_path() / "Portolan_data";
}

void ensure_dirs() {
    fs::create_directories(app_data_dir());
}

namespace {

fs::path config_path;
fs::path log_path;
std::once_flag paths_fixed;

}  // namespace

void init_paths() {
    std::call_once(paths_fixed, [] {
        const fs::path data_dir = app_data_dir();
        config_path = data_dir / "config.json";
        log_path = data_dir / "portolan.log";
    });
}

// These references are bound to the variables themselves, so they show the values init_paths
// assigns later, while other files get read-only access.
const fs::path& CONFIG_PATH = config_path;
const fs::path& LOG_PATH = log_path;

}  // namespace portolan
