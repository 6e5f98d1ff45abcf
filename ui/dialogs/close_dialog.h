// The question shown when the main window is closed: hide to the notification area, exit the
// program, or cancel.
#pragma once

#include <functional>
#include <string>

#include "ui/tk/interp.h"

namespace portolan {

// Opens the modal question over `main_window` and returns once it is destroyed: "tray", "exit" or
// "cancel" (the "Отмена" button, Escape and the dialog's own close button). `icon` gives the image
// name of a button picture ("tray", "exit", "cancel"). The event loop keeps running meanwhile.
std::string ask_close_action(tk::Interp& tk, const std::string& main_window,
                             const std::function<std::string(const std::string&)>& icon);

}  // namespace portolan
