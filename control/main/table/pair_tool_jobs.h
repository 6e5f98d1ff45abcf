// What the pair worker (pair_tool_queue.h) runs: the pair listing, one row's install and an
// import's pass over its missing pairs. Each job owns what it uses (the shared state, the COM
// environment and copies) and never the window; it reaches the window only by posting to the
// shared queue, and begins nothing once the window is closing.
//
// Every job catches everything: none lets a failure leave its thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/common/com_environment.h"
#include "control/common/queue_message.h"
#include "control/main/app_state.h"

namespace portolan {

struct PairToolContext {
    AppStatePtr state;
    std::shared_ptr<ComEnvironment> com;
    // How long one install may run.
    int timeout_sec = 30;
    // How long after an install the row's start is asked for.
    int start_delay_ms = 1000;
};

// The listing asked for and not yet begun. Asking again while one waits only changes the tool it
// reads with, so a burst of refreshes costs one run of the tool. Any thread.
class PairListingRequest {
  public:
    // Records `tool`; true when no listing waits, so one must be queued.
    bool ask(const std::string& tool);
    // The tool to read with, taken as the listing begins; none when nothing waits.
    std::optional<std::string> take();

  private:
    std::mutex mutex_;
    std::optional<std::string> tool_;
};

// Reads the pairs with `tool` and posts one PairListingResult: the pairs, or the tool's failure
// as its line with no pairs.
void run_pair_listing(const PairToolContext& ctx, const std::string& tool) noexcept;

// The pair of one row, as the toolbar command or the missing-pair question made it.
struct PairInstall {
    std::string port_id;
    std::string name;
    std::string tool;
    std::vector<std::string> args;
    bool start_after = false;
};

// Runs the tool and logs its exit code and output, reads the listing again, and asks for the
// start `start_delay_ms` later when `start_after` holds. A failed run is one log line, and then
// neither the listing nor the start follows.
void run_pair_install(const PairToolContext& ctx, const PairInstall& install) noexcept;

// An import's pass: the rows whose pair is missing, the refusals already decided, and the
// arguments of each install (by row index), in table order.
struct ImportPairsPass {
    struct Install {
        std::size_t row = 0;
        std::vector<std::string> args;
    };
    std::string tool;
    std::vector<Install> installs;
    ImportPairsResult result;
};

// Makes the pairs one by one, each logged as it begins; after any run the listing is read again,
// and the ImportPairsResult follows it in the queue. Nothing is posted once the window is
// closing.
void run_import_pairs(const PairToolContext& ctx, ImportPairsPass pass) noexcept;

}  // namespace portolan
