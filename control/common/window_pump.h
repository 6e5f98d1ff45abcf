// The message pump both windows run: every queued message is taken while the window is open
// and applied guarded, so one bad message cannot stop the ones behind it. The kinds both windows
// know are applied here; a window's own kinds go to its apply_own(), and an unknown kind is taken
// and ignored.
//
// A window offers closing(), run_guarded(), log(), show_status(), refresh_ports(),
// restore_from_tray(), exit_program() and apply_own() for each of its own kinds (it may keep them
// private and befriend the two functions below).
#pragma once

#include <variant>

#include "control/common/queue_message.h"
#include "core/overload.h"

namespace portolan {

template <class Window, class Message>
void apply_window_message(Window& window, const Message& message) {
    std::visit(
        Overload{[&](const LogMessage& m) { window.log(m.text); },
                 [&](const StatusMessage& m) { window.show_status(m); },
                 [&](const RefreshPortsMessage&) { window.refresh_ports(); },
                 [&](const RestoreFromTrayMessage&) { window.restore_from_tray(); },
                 [&](const ExitFromTrayMessage&) { window.exit_program(); },
                 [&](const UnknownMessage&) {}, [&](const auto& own) { window.apply_own(own); }},
        message);
}

// Nothing is applied once the window is closing: an "exit_from_tray" ends the drain, and what
// was queued behind it belongs to a window that is going away.
template <class Window, class Queue>
void drain_window_queue(Window& window, Queue& queue) {
    while (!window.closing()) {
        auto message = queue.try_take();
        if (!message) {
            break;
        }
        window.run_guarded([&] { apply_window_message(window, *message); });
    }
}

}  // namespace portolan
