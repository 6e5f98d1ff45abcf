#include "control/main/table/pair_install.h"

#include <chrono>
#include <thread>

#include "control/common/pair_command.h"
#include "core/errors.h"

namespace portolan {

void run_pair_install(const AppStatePtr& state, const std::shared_ptr<ComEnvironment>& com,
                      const PairInstall& install) noexcept {
    try {
        if (state->_closing.load()) {
            return;
        }
        try {
            const SetupcRunResult run =
                com->run_setupc(install.tool, install.args, install.timeout_sec);
            state->thread_log("[" + install.name +
                              "] setupc exit=" + std::to_string(run.returncode));
            for (const std::string& line : tool_output_lines(run)) {
                state->thread_log(line);
            }
        } catch (...) {
            state->thread_log("[" + install.name + "] Ошибка создания COM-пары: " +
                              format_exception(std::current_exception()));
            return;
        }
        // A non-zero exit code is only logged: the inventory read again tells whether the pair
        // is there.
        if (state->_closing.load()) {
            return;
        }
        state->msg_queue.post(RefreshPortsMessage{});
        if (!install.start_after) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(install.start_delay_ms));
        if (!state->_closing.load()) {
            state->msg_queue.post(StartPortMessage{install.port_id});
        }
    } catch (...) {
        // Nothing more can be said: the automatic pass still starts the row once its pair is
        // there.
    }
}

}  // namespace portolan
