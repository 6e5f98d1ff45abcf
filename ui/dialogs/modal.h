// What the modal windows share: the input grab that waits until the window can take it.
#pragma once

#include <string>

#include "ui/tk/interp.h"

namespace portolan {

// Sets a local grab on `window` now when it is viewable, else as soon as it is. On X11 a grab on a
// window that is not mapped yet fails while a mouse button is down (the double click that opened
// it), so the window keeps trying on its own timer until it holds the grab or is destroyed.
void grab_when_viewable(tk::Interp& tk, const std::string& window);

}  // namespace portolan
