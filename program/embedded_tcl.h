// Where the packaged program finds the Tcl and Tk script libraries it carries.
#pragma once

#include <filesystem>

namespace portolan {

// True for the packaged executable (built with PORTOLAN_FROZEN), false for a development build.
bool frozen();

// For a packaged run, points TCL_LIBRARY at <program folder>/tcl/tcl8.6 and TK_LIBRARY at
// <program folder>/tcl/tk8.6, each only when its folder exists and the variable is not already
// set. A development run changes nothing. Must run before the toolkit is loaded.
void _configure_embedded_tcl();
void _configure_embedded_tcl(bool is_frozen, const std::filesystem::path& program_dir);

}  // namespace portolan
