// The About dialog of the main window: the application icon, the product name, the version and
// build date as two badges and a one-line description, modal over the main window.
#pragma once

#include <filesystem>
#include <string>

#include "ui/tk/interp.h"

namespace portolan {

// Opens the dialog over `main_window` and returns only after it has been destroyed (OK, Escape or
// the title bar's close button); the event loop keeps running meanwhile. The icon is the PNG at
// `icon_png` (the application icon beside the program by default), shown at a third of its size;
// a missing or unreadable file leaves the dialog without an icon and without a message.
void show_about(tk::Interp& tk, const std::string& main_window);
void show_about(tk::Interp& tk, const std::string& main_window,
                const std::filesystem::path& icon_png);

}  // namespace portolan
