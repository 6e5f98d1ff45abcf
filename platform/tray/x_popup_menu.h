// A popup menu drawn on the tray's own connection.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/tray/wake_signal.h"
#include "platform/tray/x_display.h"
#include "platform/tray/x_font_text.h"

namespace portolan::platform {

// One line of a popup menu; command 0 makes a separator line.
struct TrayMenuEntry {
    int command = 0;
    std::string text;
};

// Opens a menu with its top-left corner at the pointer (moved in when it would leave the screen;
// at 0,0 when the pointer cannot be read) and waits until it closes. Returns the command of the
// entry released on (either button) or chosen with Return, or 0 when the menu was dismissed
// (Escape, a press outside it), `stop` was raised, or the pointer could not be grabbed (then no
// menu is shown). The menu holds the pointer and keyboard from before it shows until it closes, so
// all input is its own; the connection's other events that arrive meanwhile go to `other`.
int run_popup_menu(XDisplay& display, const XFontText& font,
                   const std::vector<TrayMenuEntry>& entries, const WakeSignal& stop,
                   const std::function<void(XEvent&)>& other);

}  // namespace portolan::platform
