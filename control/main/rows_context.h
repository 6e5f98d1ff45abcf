// What both of the main window's row roles (the orchestration and the table commands) may use of
// the window: the device table, the view, the event log, the clock, timers and workers, and
// asking for a save or for the rows to be brought in step. Each role's own context adds what that
// role alone uses (orchestration_context.h, table_context.h). The controller implements them and
// hands each role a reference; no role sees the controller itself, its services or the state its
// workers share. Everything here is for the UI thread.
#pragma once

#include <functional>
#include <string>

#include "control/common/scheduler.h"
#include "control/main/device_table.h"
#include "control/main/main_view.h"

namespace portolan {

class RowsContext {
  public:
    RowsContext() = default;
    RowsContext(const RowsContext&) = delete;
    RowsContext& operator=(const RowsContext&) = delete;

    virtual DeviceTable& devices() = 0;
    virtual MainView& view() = 0;
    // One event log line to the file and the panel. Never fails.
    virtual void log(const std::string& text) noexcept = 0;
    virtual bool closing() const = 0;
    virtual double now() const = 0;
    virtual TimerId _schedule(int delay_ms, std::function<void()> callback) = 0;
    // Hands `job` to a new worker thread; false (and one logged line) when none can start.
    virtual bool launch_worker(const std::string& name, std::function<void()> job) = 0;
    // Runs `fn`; a failure is logged as one line.
    virtual void run_guarded(const std::function<void()>& fn) noexcept = 0;
    // Writes config.json now; raises when it cannot.
    virtual void save_config() = 0;
    // After the rows were added, removed or switched off: sessions and the duplicate-address rule
    // brought in step (saving when the rule switched a row off), then the table drawn.
    virtual void _rows_changed() = 0;
    // Whether the row's pair is there now (the live serial-port list, not the cached inventory).
    virtual bool _com_pair_exists(const PortConfig& port) = 0;
    // Switches a duplicate-address row off (not running) and gives it that record.
    virtual void _mark_duplicate_row(const PortRow& row) = 0;

  protected:
    ~RowsContext() = default;
};

}  // namespace portolan
