// Xlib's thread support for the whole process.
#pragma once

namespace portolan::platform {

// Makes Xlib safe to use from several threads, each with its own display connection (the tray
// icon has one beside the toolkit's). Must run before anything opens a display; the program's
// main calls it first. Safe to call more than once. Returns false when Xlib cannot do it.
bool init_x_threads();

}  // namespace portolan::platform
