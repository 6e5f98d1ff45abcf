/*
 * Copies one bridge session's snapshot into a JSON object, each field under its own name and in
 * declaration order; it reads only the snapshot's own members.
 */
#include "app/records.h"

namespace portolan {

Json BridgeSnapshot::to_json() const {
    Json out = Json::object();
    out["running"] = running;
    out["tcp_rx"] = tcp_rx;
    out["tcp_tx"] = tcp_tx;
    out["com_rx"] = com_rx;
    out["com_tx"] = com_tx;
    out["uptime"] = uptime;
    out["active"] = active;
    out["last_error"] = last_error;
    out["generation"] = generation;
    out["device_boot_id"] = device_boot_id;
    out["peer_confirmed"] = peer_confirmed;
    out["last_tcp_rx_at"] = last_tcp_rx_at;
    return out;
}

}  // namespace portolan
