// Deleting the selected rows after one question; their COM pairs stay on the machine.
#include "app/constants.h"
#include "control/main/table/table_commands.h"

namespace portolan {

void TableCommands::delete_selected_port() {
    const std::vector<PortRow> rows = ctx_._selected_ports();
    if (rows.empty()) {
        ctx_.view().show_info(APP_NAME, "Выберите порт в таблице.");
        return;
    }
    // The names are gathered before anything is removed, because both the question and the closing
    // log line use them.
    std::string names;
    for (const PortRow& row : rows) {
        if (!names.empty()) {
            names += ", ";
        }
        names += row->name;
    }
    // The question may keep the event loop running, so closing is checked after the answer, and a
    // yes given while the window closes deletes nothing.
    if (!ctx_.view().ask_yes_no(APP_NAME, "Удалить выбранные порты?\n" + names) || ctx_.closing()) {
        return;
    }
    for (const PortRow& row : rows) {
        // The stop goes by id, so it comes while the row is still in the table; a session handed
        // back by the removal is then stopped as well.
        ctx_.orchestration().stop_port(row->id, false, false);
        if (BridgeSessionPtr session = ctx_.devices().remove(row->id)) {
            session->stop();
        }
    }
    ctx_.save_config();
    ctx_._rows_changed();
    ctx_.log("Удалены порты: " + names + ".");
}

}  // namespace portolan
