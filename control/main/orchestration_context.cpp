// What the window hands its workers in place of itself.
#include "control/main/multi_port_app.h"
#include "control/main/orchestration.h"

namespace portolan {

WorkerContext Orchestration::worker_context() const {
    return WorkerContext{app_.state_, app_.services_.devices, app_.services_.clock,
                         app_.services_.bridge_listen_wait_sec};
}

}  // namespace portolan
