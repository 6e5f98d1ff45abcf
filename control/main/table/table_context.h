// What the table commands may use of the main window beside the rows' context: the
// orchestration (to start and stop rows), the machine's COM setup and the pair tool's limits, the
// cached COM inventory and its re-reading, a pair command's install on a worker, the selected
// rows, and the window's upkeep after the table changed. The controller implements it.
#pragma once

#include <vector>

#include "control/common/com_environment.h"
#include "control/main/com_inventory.h"
#include "control/main/orchestration/orchestration.h"
#include "control/main/rows_context.h"
#include "control/main/table/pair_install.h"

namespace portolan {

class TableContext : public virtual RowsContext {
  public:
    virtual Orchestration& orchestration() = 0;
    // The COM inventory, the pair tool's whereabouts and its runs.
    virtual ComEnvironment& com() = 0;
    // How long one install of the pair tool may run, and how long after it the row's start is
    // asked for.
    virtual int pair_tool_timeout_sec() const = 0;
    virtual int pair_start_delay_ms() const = 0;
    // Runs a pair command's install on a worker of its own (pair_install.h); false (and one
    // logged line) when none can start.
    virtual bool launch_pair_install(PairInstall install) = 0;
    virtual const ComInventory& com_inventory() const = 0;
    // Reads the COM inventory again (the pair tool's listing within its time limit), logs it and
    // draws the table. False when the tool could not list its pairs (logged; the pairs it listed
    // last stay known).
    virtual bool refresh_ports() = 0;
    // The selected rows, else the focused one, in the view's order.
    virtual std::vector<PortRow> _selected_ports() const = 0;
    virtual void _update_action_buttons() = 0;
    // Switches off every enabled row whose address another row shares; true when one was.
    virtual bool _disable_duplicate_hosts(bool auto_save) = 0;

  protected:
    ~TableContext() = default;
};

}  // namespace portolan
