// The main window's orchestration of its rows: start, stop and device checks handed to worker
// threads, the automatic start pass and the health tick. The controller owns one; the table
// commands, the pump and the timers call it. It works on what its context offers
// (orchestration_context.h)
// and keeps nothing of its own: a row's requests and marks live in the device table.
// Everything here runs on the UI thread; the workers it launches are in orchestration_workers.h.
#pragma once

#include <string>

#include "control/main/orchestration/orchestration_context.h"

namespace portolan {

class Orchestration {
  public:
    static constexpr int AUTO_START_FIRST_MS = 900;
    static constexpr int AUTO_START_MS = 3000;
    static constexpr int HEALTH_FIRST_MS = 1500;
    static constexpr int HEALTH_MS = 3000;
    static constexpr double HEALTH_RECHECK_SEC = 3.0;
    // The start attempt interval of the automatic start pass.
    static constexpr double START_ATTEMPT_INTERVAL_SEC = 5.0;

    explicit Orchestration(OrchestrationContext& ctx) : ctx_(ctx) {}
    Orchestration(const Orchestration&) = delete;
    Orchestration& operator=(const Orchestration&) = delete;

    void start_port(const std::string& port_id);
    // Stops one row's session on a worker; `disable_wt32` is accepted and has no effect.
    void stop_port(const std::string& port_id, bool disable_wt32, bool restart_after);
    // A forced check runs even while one is busy (a new token supersedes it); else a row with a
    // check in flight is left alone.
    void check_port_async(const std::string& port_id, bool force);
    // One automatic start pass; the chain arms its next pass when `reschedule` holds.
    void _auto_start_ports(bool reschedule = true);
    // One health tick: checks the rows that are due and arms the next tick.
    void _health_tick();

  private:
    OrchestrationContext& ctx_;
};

}  // namespace portolan
