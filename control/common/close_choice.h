// What the user chose in a window's close question. A question closed any other way (Escape, its
// own close button, gone with its owner) is a cancel.
#pragma once

namespace portolan {

enum class CloseChoice { tray, exit, cancel };

}  // namespace portolan
