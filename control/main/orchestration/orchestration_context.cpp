// What the window hands its workers in place of itself.
#include "control/main/orchestration/orchestration.h"

namespace portolan {

WorkerContext Orchestration::worker_context() const {
    return WorkerContext{ctx_.shared_state(), ctx_.services().devices, ctx_.services().clock,
                         ctx_.services().bridge_listen_wait_sec};
}

}  // namespace portolan
