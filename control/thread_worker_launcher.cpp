#include <cstdio>
#include <thread>

#include "control/lock_discipline.h"
#include "control/real_services.h"
#include "core/errors.h"

namespace portolan {

void ThreadWorkerLauncher::launch(const std::string& name, std::function<void()> job) {
    require_window_lock_free("thread start");
    // std::thread throws std::system_error when no thread can be made; the caller handles it.
    std::thread([name, job = std::move(job)] {
        try {
            job();
        } catch (...) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(),
                         format_exception(std::current_exception()).c_str());
        }
    }).detach();
}

}  // namespace portolan
