// What every modal window of ours shares: it takes the input grab, and when it goes it gives the
// grab and the keyboard focus back to the windows that held them before it, as Tk's own message
// boxes do. A query opened from a modal dialog so hands the grab back to that dialog.
#pragma once

#include <string>

#include "ui/tk/interp.h"

namespace portolan::tk {

// Makes `window` modal. Remembers the grab (local or global) and the focus found now; sets a
// local grab on `window` now when it is viewable, else as soon as it is (on X11 a grab on a window
// that is not mapped yet fails while a mouse button is down, such as the double click that opened
// it, so it keeps trying on a timer until it holds the grab or is gone). When `window` is
// destroyed, the remembered grab is set again on its window and the focus returned, each only
// while that window still exists and is shown. A retry still pending for a window is dropped when
// that window is destroyed, so none outlives its window or the application.
void hold_modal_grab(Interp& tk, const std::string& window);

// When the modal window `window` is open, brings it to the front with the focus and returns true;
// false when there is no such window. A window hidden because the window it stands over was
// minimised comes back with that window (and that one's owners), and stands over it.
bool raise_if_open(Interp& tk, const std::string& window);

// When a modal window is open (the newest one made modal here, else a window of Tk's own dialogs
// that holds the grab), brings it to the front with the focus and returns true; false when none
// is open.
bool raise_open_modal(Interp& tk);

}  // namespace portolan::tk
