// What the orchestration may use of the main window beside the rows' context: what its workers
// hold in place of the window. The controller implements it.
#pragma once

#include "control/main/orchestration/orchestration_workers.h"
#include "control/main/rows_context.h"

namespace portolan {

class OrchestrationContext : public virtual RowsContext {
  public:
    // The shared state, the device-client factory, the clock and the start's listen wait.
    virtual WorkerContext worker_context() const = 0;

  protected:
    ~OrchestrationContext() = default;
};

}  // namespace portolan
