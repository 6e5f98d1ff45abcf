// Callbacks from timers, the toolkit and worker launches that must never fail their caller: a
// failure becomes one line in the event log. Both windows' controllers use these.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "control/common/worker_launcher.h"
#include "core/errors.h"

namespace portolan {

// Runs fn; a failure is logged through `log` (a noexcept line writer) instead of escaping.
template <class Log>
void run_guarded_logged(const std::function<void()>& fn, Log&& log) noexcept {
    try {
        fn();
    } catch (...) {
        log(format_exception(std::current_exception()));
    }
}

// Hands job to a worker; false (and a logged line) when no worker can be started.
template <class Log>
bool launch_worker_logged(WorkerLauncher& launcher, const std::string& name,
                          std::function<void()> job, Log&& log) {
    try {
        launcher.launch(name, std::move(job));
        return true;
    } catch (...) {
        log("Не удалось запустить фоновую задачу " + name + ": " +
            format_exception(std::current_exception()));
        return false;
    }
}

}  // namespace portolan
