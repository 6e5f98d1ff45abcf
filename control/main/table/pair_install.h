// The worker that makes one row's virtual pair for the toolbar command and the missing-pair
// question: the checks ran on the UI thread, so the worker only runs the tool and reports. It owns
// what it uses (the shared state, the COM environment and copies) and never the window, reaches
// the window only by posting to the shared queue, and lets no failure leave its thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "control/common/com_environment.h"
#include "control/main/app_state.h"

namespace portolan {

struct PairInstall {
    std::string port_id;
    std::string name;
    std::string tool;
    std::vector<std::string> args;
    bool start_after = false;
    // How long the tool may run.
    int timeout_sec = 30;
    // How long after the run the row's start is asked for: the new pair needs a moment before it
    // can be opened.
    int start_delay_ms = 1000;
};

// Runs the tool, logs its exit code and output, asks for the COM inventory to be read again and,
// when `start_after` holds, for the row's start `start_delay_ms` later. A run that fails is one
// log line, and then neither the reading nor the start follows. Nothing is begun or asked for
// once the window is closing.
void run_pair_install(const AppStatePtr& state, const std::shared_ptr<ComEnvironment>& com,
                      const PairInstall& install) noexcept;

}  // namespace portolan
