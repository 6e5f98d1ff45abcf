// The ways the program is told to end from outside its window: SIGTERM (a `kill`, a service
// stop), SIGINT (Ctrl-C in a terminal), SIGHUP (a logout, a closed terminal), and the loss of its
// X connection (the display went away).
//
// Signals are turned into a call on the event loop: the handler only writes the signal's number
// to a pipe the loop watches, so the window's whole exit path (stopping the rows, the final save)
// runs where it always runs. A lost X connection leaves no event loop to run on: Xlib calls its
// handler and ends the process when that returns, so the handler runs a last step that must not
// touch Tk or X, then ends the process itself.
#pragma once

#include <functional>

#include "core/unique_fd.h"
#include "ui/tk/interp.h"

namespace portolan::tk {

class ShutdownSignals {
  public:
    // From now on SIGTERM, SIGINT and SIGHUP call `on_signal` (with the signal's number) on the
    // event loop of `tk`, on whatever thread they arrive. One instance at a time.
    ShutdownSignals(Interp& tk, std::function<void(int)> on_signal);
    // The signals take their default action again.
    ~ShutdownSignals();
    ShutdownSignals(const ShutdownSignals&) = delete;
    ShutdownSignals& operator=(const ShutdownSignals&) = delete;

  private:
    static void readable(void* data, int mask);
    std::function<void(int)> on_signal_;
    Interp& tk_;
    UniqueFd read_;
    UniqueFd write_;
};

// When the X connection is lost, runs `last_step` (which must not use Tk or X), then ends the
// process with `status`. For the program's lifetime; a later call replaces the step.
void on_display_lost(std::function<void()> last_step, int status);

}  // namespace portolan::tk
