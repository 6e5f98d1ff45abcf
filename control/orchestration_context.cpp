// What the window hands its workers in place of itself.
#include "control/multi_port_app.h"

namespace portolan {

WorkerContext MultiPortApp::worker_context() const {
    return WorkerContext{state_, services_.devices, services_.clock, bridge_listen_wait_sec};
}

Json MultiPortApp::_prepare_wt32_bridge_for_start(const PortConfig& cfg) const {
    return prepare_wt32_bridge_for_start(worker_context(), cfg);
}

}  // namespace portolan
