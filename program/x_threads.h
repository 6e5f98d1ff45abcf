// Xlib's thread support, kept apart from the rest of the entry: Xlib's macros clash with names of
// our own headers.
#pragma once

namespace portolan {

// XInitThreads: must run before any other X call of the process.
void init_x_threads();

}  // namespace portolan
