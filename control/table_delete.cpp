// Deleting the selected rows after one question; their COM pairs stay on the machine.
#include "app/constants.h"
#include "control/multi_port_app.h"

namespace portolan {

void MultiPortApp::delete_selected_port() {
    const std::vector<PortRow> rows = _selected_ports();
    if (rows.empty()) {
        view().show_info(APP_NAME, "Выберите порт в таблице.");
        return;
    }
    std::string names;
    for (const PortRow& row : rows) {
        if (!names.empty()) {
            names += ", ";
        }
        names += row->name;
    }
    // closing() is read after a Yes, so a window that began to close while the question was open
    // deletes nothing.
    if (!view().ask_yes_no(APP_NAME, "Удалить выбранные порты?\n" + names) || closing()) {
        return;
    }
    for (const PortRow& row : rows) {
        // Must come before the erase: stop_port looks the row up by id and returns without
        // stopping anything when it finds none.
        stop_port(row->id, false, false);
        {
            WindowLockGuard lock(state_->port_state_lock);
            std::erase(ports(), row);
        }
        // Runs after the lock's block has ended, so the session is not stopped under
        // port_state_lock.
        if (BridgeSessionPtr session = state_->runtime.forget(row->id)) {
            session->stop();
        }
    }
    save_config();
    _refresh_table();
    log("Удалены порты: " + names + ".");
}

}  // namespace portolan
