// The question shown when the main window is closed: hide to the notification area, exit the
// program, or cancel.
#pragma once

#include <functional>
#include <string>

#include "control/common/close_choice.h"
#include "ui/tk/interp.h"

namespace portolan {

// Opens the modal question over `main_window` and returns once it is destroyed; a cancel for the
// "Отмена" button, Escape and the dialog's own close button. `icon` gives the image name of a
// button picture ("tray", "exit", "cancel"). The event loop keeps running meanwhile.
CloseChoice ask_close_action(tk::Interp& tk, const std::string& main_window,
                             const std::function<std::string(const std::string&)>& icon);

}  // namespace portolan
