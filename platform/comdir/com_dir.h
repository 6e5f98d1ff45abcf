// The COM namespace: a COM name ("COM21") is an entry of one folder, a symbolic link to the
// terminal device that stands behind it (a pseudo-terminal of a virtual pair, or a real serial
// device the user linked there).
//
// The folder is $PORTOLAN_COM_DIR when set and not empty, else /run/portolan/com for root, else
// $XDG_RUNTIME_DIR/portolan/com, else ~/.local/state/portolan/com.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace portolan::platform {

std::filesystem::path com_dir();

// Creates the folder (and its parents) when missing; mode 0755 for root, 0700 otherwise.
void ensure_com_dir();

// The folder entry for a COM name as given (no case folding: callers pass normalized names).
std::filesystem::path com_entry_path(std::string_view com_name);

// One entry of the folder: its name and the target of its link ("" when it is not a link).
struct ComEntry {
    std::string name;
    std::filesystem::path target;
};

// The folder's entries whose name is COM followed by decimal digits, in name order; a missing
// folder gives an empty list. Dangling links are listed too (their target no longer exists).
std::vector<ComEntry> list_com_entries();

}  // namespace portolan::platform
