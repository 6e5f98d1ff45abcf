// Keeping the rows' sessions and the duplicate-address rule in step with the rows.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/constants.h"
#include "control/common/session_state.h"
#include "control/main/multi_port_app.h"
#include "core/utf8.h"

namespace portolan {

BridgeSessionPtr MultiPortApp::make_session(const std::string& port_id) {
    require_leaf_lock_free("session create");
    std::weak_ptr<AppState> weak = state_;
    // The name is looked up when a line is logged, so a renamed row's lines carry the new one;
    // the last name seen stays for the lines a deleted row's session still writes while it stops.
    // The callbacks hold the shared state weakly, never the window.
    struct LastName {
        std::mutex mutex;
        std::string text;
    };
    auto last_name = std::make_shared<LastName>();
    last_name->text = state_->_port_name(port_id);
    auto log_cb = [weak, port_id, last_name](const std::string& text) {
        if (auto state = weak.lock()) {
            std::optional<std::string> current = state->devices.name_of(port_id);
            std::string name;
            {
                std::lock_guard lock(last_name->mutex);
                if (current) {
                    last_name->text = std::move(*current);
                }
                name = last_name->text;
            }
            state->thread_log("[" + utf8::cut(name, PORT_NAME_MAX_CHARS) + "] " + text);
        }
    };
    auto status_cb = [weak, port_id] {
        if (auto state = weak.lock()) {
            state->thread_status(port_id);
        }
    };
    return services_.sessions->create(std::move(log_cb), std::move(status_cb));
}

void MultiPortApp::_reconcile_rows() {
    _ensure_bridges();
    _disable_duplicate_hosts(true);
}

void MultiPortApp::_rows_changed() {
    _reconcile_rows();
    _refresh_table();
}

void MultiPortApp::_ensure_bridges() {
    if (devices().sessions_in_step()) {
        return;
    }
    // A row that left the table is forgotten whole, whatever it was doing.
    for (const std::string& id : devices().ids_without_row()) {
        if (BridgeSessionPtr session = devices().forget(id)) {
            require_leaf_lock_free("session stop");
            session->stop();
        }
    }
    for (const std::string& id : devices().ids_without_session()) {
        devices().add_session(id, make_session(id));
    }
}

}  // namespace portolan
