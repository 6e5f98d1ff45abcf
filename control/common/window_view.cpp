/*
 * Undoes hiding to the tray; the emptied `tray` makes the next hide create a new icon.
 */
#include "control/common/window_view.h"

namespace portolan {

void restore_window_from_tray(std::unique_ptr<TrayHandle>& tray, WindowView& window) {
    if (tray) {
        tray->stop();
        tray.reset();
    }
    window.deiconify();
    window.lift();
    window.focus_force();
}

}  // namespace portolan
