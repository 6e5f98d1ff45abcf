// What the table commands may use of the main window beside the rows' context: the
// orchestration (to start and stop rows), the cached COM inventory and its re-reading, the
// selected rows, and the window's upkeep after the table changed. The controller implements it.
#pragma once

#include <vector>

#include "control/main/com_inventory.h"
#include "control/main/orchestration/orchestration.h"
#include "control/main/rows_context.h"

namespace portolan {

class TableContext : public RowsContext {
  public:
    virtual Orchestration& orchestration() = 0;
    virtual const ComInventory& com_inventory() const = 0;
    // Reads the COM inventory again (the pair tool's listing within its time limit), logs it and
    // draws the table.
    virtual void refresh_ports() = 0;
    // The selected rows, else the focused one, in the view's order.
    virtual std::vector<PortRow> _selected_ports() const = 0;
    virtual void _update_action_buttons() = 0;
    // Switches off every enabled row whose address another row shares; true when one was.
    virtual bool _disable_duplicate_hosts(bool auto_save) = 0;

  protected:
    ~TableContext() = default;
};

}  // namespace portolan
