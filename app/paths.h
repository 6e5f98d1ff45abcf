// Where the program's resources and the user's data lie.
//
// Resources (the icon files) are in the program folder, the folder of the running executable.
// The user's data (configuration, log, output files of COM-pair creation) are in the data folder:
// "Portolan" inside the application-data folder, which is $APPDATA when set and not empty, else
// $XDG_CONFIG_HOME, else ~/.config; with none of these (no HOME either) it is "Portolan_data" in
// the current folder.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace portolan {

// The folder of the running executable, links resolved; computed anew at every call.
std::filesystem::path app_base_dir();

// app_base_dir() joined with the parts in order.
std::filesystem::path resource_path(std::initializer_list<std::string_view> parts);

std::filesystem::path app_icon_png_path();
std::filesystem::path app_icon_ico_path();

// The data folder, from the environment and current folder at the moment of the call. Does not
// touch the disk.
std::filesystem::path app_data_dir();

// Creates app_data_dir() with its missing parents; throws std::filesystem::filesystem_error when
// that fails (a file in the way, access denied). An existing folder is left alone.
void ensure_dirs();

// Fixes CONFIG_PATH and LOG_PATH from the environment and current folder of this moment; main
// calls it first, before any thread starts. Only the first call counts: the paths never change
// afterwards. Before it, both are empty.
void init_paths();

// config.json and portolan.log in the data folder, as init_paths() found it.
extern const std::filesystem::path& CONFIG_PATH;
extern const std::filesystem::path& LOG_PATH;

}  // namespace portolan
