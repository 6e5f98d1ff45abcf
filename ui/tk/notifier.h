// The event loop's wait: each thread that runs Tcl's event loop waits for its files, its next
// timer and wake-ups from other threads with one poll(2) of its own.
//
// Tcl's stock notifier hands every wait of every thread to a helper thread through a pipe and a
// condition variable: each turn of an idle window's loop (a timer that fires, a poll for pending
// events) then costs a pipe write, two thread switches and a select on the helper thread. Waiting
// in the loop's own thread keeps the same event order and costs one system call.
#pragma once

namespace portolan::tk {

// Makes this notifier Tcl's for the whole process. Takes effect only when called before Tcl is
// first set up (tcl_obj.cpp does so); later calls do nothing.
void install_notifier();

}  // namespace portolan::tk
