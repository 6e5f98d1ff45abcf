// What a row's session says about the row, one rule each. A pump that failed leaves its session
// `running` with the stop signal set: the row no longer runs, but the session still holds its COM
// port and connection until someone stops it.
#pragma once

#include "bridge/bridge_session.h"

namespace portolan {

// The row runs: its session is running and no pump has failed.
inline bool session_runs(const BridgeSession& session) {
    return session.running() && !session.stop_event_set();
}
inline bool session_runs(const BridgeSessionPtr& session) {
    return session && session_runs(*session);
}

// A pump failed and nobody has stopped the session yet.
inline bool session_failed(const BridgeSession& session) {
    return session.running() && session.stop_event_set();
}

// The session holds its COM port and connection (running, failed or not) and needs a stop.
inline bool session_holds_line(const BridgeSessionPtr& session) {
    return session && session->running();
}

}  // namespace portolan
