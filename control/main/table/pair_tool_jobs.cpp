#include "control/main/table/pair_tool_jobs.h"

#include <chrono>
#include <thread>
#include <utility>

#include "app/com_names.h"
#include "core/errors.h"
#include "core/values.h"

namespace portolan {

namespace {

bool window_closing(const PairToolContext& ctx) {
    return ctx.state->_closing.load();
}

// The tool's output lines, as the window's log shows them.
void log_tool_output(const PairToolContext& ctx, const SetupcRunResult& run) {
    if (!run.stdout_text.empty()) {
        ctx.state->thread_log(strip(run.stdout_text));
    }
    if (!run.stderr_text.empty()) {
        ctx.state->thread_log(strip(run.stderr_text));
    }
}

}  // namespace

bool PairListingRequest::ask(const std::string& tool) {
    std::lock_guard lock(mutex_);
    const bool waiting = tool_.has_value();
    tool_ = tool;
    return !waiting;
}

std::optional<std::string> PairListingRequest::take() {
    std::lock_guard lock(mutex_);
    std::optional<std::string> tool = std::move(tool_);
    tool_.reset();
    return tool;
}

void run_pair_listing(const PairToolContext& ctx, const std::string& tool) noexcept {
    if (window_closing(ctx)) {
        return;
    }
    try {
        PairListingResult result;
        try {
            result.info = ctx.com->query_com0com_port_info(tool);
        } catch (...) {
            // An unusable tool leaves the pairs unknown; the window goes on without them.
            result.info = Com0comPortInfo{};
            result.error = format_exception(std::current_exception());
        }
        ctx.state->msg_queue.post(std::move(result));
    } catch (...) {
        // Nothing could be posted: the window keeps the pairs it read last.
    }
}

void run_pair_install(const PairToolContext& ctx, const PairInstall& install) noexcept {
    if (window_closing(ctx)) {
        return;
    }
    try {
        const SetupcRunResult run =
            ctx.com->run_setupc(install.tool, install.args, ctx.timeout_sec);
        ctx.state->thread_log("[" + install.name +
                              "] setupc exit=" + std::to_string(run.returncode));
        log_tool_output(ctx, run);
    } catch (...) {
        try {
            ctx.state->thread_log("[" + install.name + "] Ошибка создания COM-пары: " +
                                  format_exception(std::current_exception()));
        } catch (...) {
            // Nothing more can be said.
        }
        return;
    }
    // A non-zero exit code is only logged: the listing tells whether the pair is there.
    run_pair_listing(ctx, install.tool);
    if (!install.start_after) {
        return;
    }
    // The driver needs a moment before the new pair can be opened.
    std::this_thread::sleep_for(std::chrono::milliseconds(ctx.start_delay_ms));
    if (window_closing(ctx)) {
        return;
    }
    try {
        ctx.state->msg_queue.post(StartPortMessage{install.port_id});
    } catch (...) {
        // The start is not asked for; the automatic pass still starts the row.
    }
}

void run_import_pairs(const PairToolContext& ctx, ImportPairsPass pass) noexcept {
    bool ran = false;
    try {
        for (const ImportPairsPass::Install& install : pass.installs) {
            if (window_closing(ctx)) {
                return;
            }
            ImportPairOutcome& row = pass.result.rows.at(install.row);
            ctx.state->thread_log("[" + row.port.name + "] Импорт: создаю COM-пару " +
                                  com_pair_text(row.port) + ".");
            ran = true;
            SetupcRunResult run;
            try {
                run = ctx.com->run_setupc(pass.tool, install.args, ctx.timeout_sec);
            } catch (...) {
                row.failure = "ошибка setupc: " + format_exception(std::current_exception());
                continue;
            }
            log_tool_output(ctx, run);
            if (run.returncode != 0) {
                row.failure = "setupc завершился с кодом " + std::to_string(run.returncode);
                continue;
            }
            row.installed = true;
        }
    } catch (...) {
        // A log line that could not be posted: the pass ends here; the rows not reached are
        // neither made nor named.
    }
    if (ran) {
        run_pair_listing(ctx, pass.tool);
    }
    if (window_closing(ctx)) {
        return;
    }
    try {
        ctx.state->msg_queue.post(std::move(pass.result));
    } catch (...) {
        // Nothing could be posted: the import says no more and its start pass is left to the
        // automatic one.
    }
}

}  // namespace portolan
