/*
 * Turns on Xlib's internal locking for use from several threads.
 */
#include "program/x_threads.h"

#include <X11/Xlib.h>

namespace portolan {

void init_x_threads() {
    XInitThreads();
}

}  // namespace portolan
