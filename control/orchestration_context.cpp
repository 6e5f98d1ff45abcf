// What the window hands its workers in place of itself.
#include "control/multi_port_app.h"
#include "control/orchestration.h"

namespace portolan {

WorkerContext Orchestration::worker_context() const {
    return WorkerContext{app_.state_, app_.services_.devices, app_.services_.clock,
                         app_.services_.bridge_listen_wait_sec};
}

}  // namespace portolan
