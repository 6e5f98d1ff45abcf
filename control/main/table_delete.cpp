// Deleting the selected rows after one question; their COM pairs stay on the machine.
#include "app/constants.h"
#include "control/main/multi_port_app.h"
#include "control/main/table_commands.h"

namespace portolan {

// The selected rows are taken once at the start, and that same list serves the question, the
// deletion and the log line, even if the selection changes while the question is open.
void TableCommands::delete_selected_port() {
    const std::vector<PortRow> rows = app_._selected_ports();
    if (rows.empty()) {
        app_.view().show_info(APP_NAME, "Выберите порт в таблице.");
        return;
    }
    std::string names;
    for (const PortRow& row : rows) {
        if (!names.empty()) {
            names += ", ";
        }
        names += row->name;
    }
    if (!app_.view().ask_yes_no(APP_NAME, "Удалить выбранные порты?\n" + names) || app_.closing()) {
        return;
    }
    for (const PortRow& row : rows) {
        // Each row is stopped before its removal, and a session that the removal returns gets its
        // own stop. Saving and redrawing wait until the loop ends, so several rows cost one save.
        app_.orchestration_.stop_port(row->id, false, false);
        if (BridgeSessionPtr session = app_.devices().remove(row->id)) {
            session->stop();
        }
    }
    app_.save_config();
    app_._refresh_table();
    app_.log("Удалены порты: " + names + ".");
}

}  // namespace portolan
