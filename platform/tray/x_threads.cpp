#include "platform/tray/x_threads.h"

#include <X11/Xlib.h>

namespace portolan::platform {

bool init_x_threads() {
    // The function-local static makes the call happen once even when several threads race here.
    static const bool ok = XInitThreads() != 0;
    return ok;
}

}  // namespace portolan::platform
