/*
 * Points Tcl and Tk at the script folders beside a packaged program, through the environment
 * variables they consult when they start.
 */
#include "program/embedded_tcl.h"

#include <cstdlib>
#include <system_error>

#include "app/paths.h"

namespace portolan {

bool frozen() {
#ifdef PORTOLAN_FROZEN
    return true;
#else
    return false;
#endif
}

void _configure_embedded_tcl() {
    if (frozen()) {
        _configure_embedded_tcl(true, app_base_dir());
    }
}

void _configure_embedded_tcl(bool is_frozen, const std::filesystem::path& program_dir) {
    if (!is_frozen) {
        return;
    }
    const std::filesystem::path base = program_dir / "tcl";
    const std::pair<const char*, std::filesystem::path> libraries[] = {
        {"TCL_LIBRARY", base / "tcl8.6"},
        {"TK_LIBRARY", base / "tk8.6"},
    };
    for (const auto& [variable, folder] : libraries) {
        std::error_code ec;
        // With the error_code, a folder that cannot be examined counts as absent instead of
        // throwing. A variable set to an empty string still counts as set.
        if (std::filesystem::exists(folder, ec) && std::getenv(variable) == nullptr) {
            ::setenv(variable, folder.c_str(), 0);
        }
    }
}

}  // namespace portolan
