// What the window hands its workers in place of itself.
#include "control/multi_port_app.h"

namespace portolan {

WorkerContext MultiPortApp::worker_context() const {
    return WorkerContext{state_, services_.devices, services_.clock,
                         services_.bridge_listen_wait_sec};
}

}  // namespace portolan
