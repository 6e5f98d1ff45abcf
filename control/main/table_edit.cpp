// Adding and editing rows through the port dialog, and what the port dialog, a pasted row and an
// imported row are judged against.
#include "app/com_names.h"
#include "app/constants.h"
#include "control/common/session_state.h"
#include "control/main/multi_port_app.h"
#include "control/main/table_commands.h"

namespace portolan {

PortDialogComState TableCommands::table_com_state(const PortConfig& port,
                                                  const std::string& exclude_id) {
    std::optional<std::string> exclude;
    if (!exclude_id.empty()) {
        exclude = exclude_id;
    }
    Json details = Json::object();
    for (const auto& [name, description] : app_.inventory_.com_port_details) {
        details[name] = description;
    }
    Json peers = Json::object();
    for (const auto& [name, peer] : app_.inventory_.com0com_peer_map) {
        peers[name] = peer;
    }
    return make_port_dialog_com_state(port.to_json(), Json(app_.inventory_.available_com_ports),
                                      details, Json(app_._configured_com_ports(exclude)),
                                      Json(app_._configured_com_labels(exclude)),
                                      Json(app_.inventory_.com0com_user_ports), peers);
}

void TableCommands::add_port() {
    const auto n = static_cast<std::int64_t>(app_.ports().size());
    PortConfig proposed = default_port_config(n + 1);
    proposed.user_com = allocate_user_com(app_._suggestion_used_com_ports());
    proposed.bridge_com =
        allocate_internal_com(proposed.user_com, app_._suggestion_used_com_ports());

    const PortDialogComState com_state = table_com_state(proposed, "");
    const std::optional<PortSettings> result =
        app_.view().ask_port_dialog("Добавить порт", proposed, com_state);
    // The dialog kept the event loop running; the window may be closing by now.
    if (!result || app_.closing()) {
        return;
    }
    auto row = std::make_shared<PortConfig>(std::move(proposed));
    row->settings() = *result;
    if (!_append_new_row(*row)) {
        return;
    }
    app_.log("Добавлен порт " + row->name + " (" + row->user_com + " -> " + row->host + ":" +
             std::to_string(row->tcp_port) + ").");
    _maybe_create_pair(row, row->enabled);
}

void TableCommands::edit_selected_port() {
    const std::vector<PortRow> rows = app_._selected_ports();
    if (rows.empty()) {
        app_.view().show_info(APP_NAME, "Выберите порт в таблице.");
        return;
    }
    if (rows.size() > 1) {
        app_.view().show_info(APP_NAME, "Для редактирования выберите одну строку.");
        return;
    }
    const PortRow row = rows.front();
    const std::string id = row->id;
    const std::optional<StoredRow> selected = app_.devices().stored(id);
    if (!selected) {
        return;
    }
    BridgeSessionPtr bridge = app_.state_->bridge_of(id);
    // A session whose pump failed still counts as running until it is stopped.
    const bool was_running = session_holds_line(bridge);
    const PortConfig shown = *row;

    const PortDialogComState com_state = table_com_state(shown, id);
    const std::optional<PortSettings> result =
        app_.view().ask_port_dialog("Свойства порта", shown, com_state);
    if (!result || app_.closing()) {
        return;
    }
    // The dialog kept the event loop running: the row may be gone or replaced by now.
    const std::optional<StoredRow> current = app_.devices().stored(id);
    if (!current || current->entry != selected->entry) {
        return;
    }
    PortConfig updated = *current->row;
    updated.settings() = *result;
    if (!app_._validate_unique_host_for_ui(updated.host, id)) {
        return;
    }
    app_.orchestration_.stop_port(id, false, false);
    updated.id = id;
    app_.devices().replace(id, updated);
    app_.save_config();
    app_._refresh_table();
    app_.log("Изменены свойства порта " + updated.name + ".");
    if (!updated.enabled) {
        return;
    }
    // The restart looks the row up again when it fires: a row deleted meanwhile, or replaced by
    // an import under the same id, is not this row any more and is left alone.
    const RowEntry edited = selected->entry;
    app_._schedule(was_running ? EDIT_RESTART_AFTER_STOP_MS : EDIT_RESTART_MS, [this, edited, id] {
        const std::optional<StoredRow> now = app_.devices().stored(id);
        if (!now || now->entry != edited) {
            return;
        }
        _maybe_create_pair(now->row, true);
    });
}

bool TableCommands::_append_new_row(const PortConfig& row) {
    if (!app_._validate_unique_host_for_ui(row.host)) {
        return false;
    }
    app_.devices().add(row);
    app_.save_config();
    app_._refresh_table();
    app_.view().select_row(row.id);
    return true;
}

}  // namespace portolan
