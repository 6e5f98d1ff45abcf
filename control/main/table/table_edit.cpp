// Adding and editing rows through the port dialog, and what the port dialog, a pasted row and an
// imported row are judged against.
#include "app/com_names.h"
#include "app/constants.h"
#include "app/host_keys.h"
#include "control/common/session_state.h"
#include "control/main/table/table_commands.h"

namespace portolan {

PortDialogComState TableCommands::table_com_state(const PortConfig& port,
                                                  const std::string& exclude_id) {
    std::optional<std::string> exclude;
    if (!exclude_id.empty()) {
        exclude = exclude_id;
    }
    Json details = Json::object();
    for (const auto& [name, description] : ctx_.com_inventory().com_port_details) {
        details[name] = description;
    }
    Json peers = Json::object();
    for (const auto& [name, peer] : ctx_.com_inventory().com0com_peer_map) {
        peers[name] = peer;
    }
    return make_port_dialog_com_state(
        port.to_json(), Json(ctx_.com_inventory().available_com_ports), details,
        Json(_configured_com_ports(exclude)), Json(_configured_com_labels(exclude)),
        Json(ctx_.com_inventory().com0com_user_ports), peers);
}

void TableCommands::add_port() {
    const auto n = static_cast<std::int64_t>(ctx_.devices().rows().size());
    PortConfig proposed = default_port_config(n + 1);
    proposed.user_com = allocate_user_com(_suggestion_used_com_ports());
    proposed.bridge_com = allocate_internal_com(proposed.user_com, _suggestion_used_com_ports());

    const PortDialogComState com_state = table_com_state(proposed, "");
    const std::optional<PortSettings> result =
        ctx_.view().ask_port_dialog("Добавить порт", proposed, com_state);
    // The dialog kept the event loop running; the window may be closing by now.
    if (!result || ctx_.closing()) {
        return;
    }
    auto row = std::make_shared<PortConfig>(std::move(proposed));
    row->settings() = *result;
    if (!_append_new_row(*row)) {
        return;
    }
    ctx_.log("Добавлен порт " + row->name + " (" + row->user_com + " -> " + row->host + ":" +
             std::to_string(row->tcp_port) + ").");
    _maybe_create_pair(row, row->enabled);
}

void TableCommands::edit_selected_port() {
    const std::vector<PortRow> rows = ctx_._selected_ports();
    if (rows.empty()) {
        ctx_.view().show_info(APP_NAME, "Выберите порт в таблице.");
        return;
    }
    if (rows.size() > 1) {
        ctx_.view().show_info(APP_NAME, "Для редактирования выберите одну строку.");
        return;
    }
    const PortRow row = rows.front();
    const std::string id = row->id;
    const std::optional<StoredRow> selected = ctx_.devices().stored(id);
    if (!selected) {
        return;
    }
    BridgeSessionPtr bridge = ctx_.devices().session(id);
    // A session whose pump failed still counts as running until it is stopped.
    const bool was_running = session_holds_line(bridge);
    const PortConfig shown = *row;

    const PortDialogComState com_state = table_com_state(shown, id);
    const std::optional<PortSettings> result =
        ctx_.view().ask_port_dialog("Свойства порта", shown, com_state);
    if (!result || ctx_.closing()) {
        return;
    }
    // The dialog kept the event loop running: the row may be gone or replaced by now.
    const std::optional<StoredRow> current = ctx_.devices().stored(id);
    if (!current || current->entry != selected->entry) {
        return;
    }
    PortConfig updated = *current->row;
    updated.settings() = *result;
    if (!_validate_unique_host_for_ui(updated.host, id)) {
        return;
    }
    ctx_.orchestration().stop_port(id, false, false);
    updated.id = id;
    ctx_.devices().replace(id, updated);
    ctx_.save_config();
    ctx_._rows_changed();
    ctx_.log("Изменены свойства порта " + updated.name + ".");
    if (!updated.enabled) {
        return;
    }
    // The restart looks the row up again when it fires: a row deleted meanwhile, or replaced by
    // an import under the same id, is not this row any more and is left alone.
    const RowEntry edited = selected->entry;
    ctx_._schedule(was_running ? EDIT_RESTART_AFTER_STOP_MS : EDIT_RESTART_MS, [this, edited, id] {
        const std::optional<StoredRow> now = ctx_.devices().stored(id);
        if (!now || now->entry != edited) {
            return;
        }
        _maybe_create_pair(now->row, true);
    });
}

bool TableCommands::_append_new_row(const PortConfig& row) {
    if (!_validate_unique_host_for_ui(row.host)) {
        return false;
    }
    ctx_.devices().add(row);
    ctx_.save_config();
    ctx_._rows_changed();
    ctx_.view().select_row(row.id);
    return true;
}

bool TableCommands::_validate_unique_host_for_ui(
    const std::string& candidate_host, const std::optional<std::string>& exclude_port_id) {
    const std::string key = normalize_host_text(candidate_host);
    if (key.empty()) {
        return true;
    }
    bool clash = false;
    for (const PortRow& row : ctx_.devices().rows()) {
        if (exclude_port_id && !exclude_port_id->empty() && row->id == *exclude_port_id) {
            continue;
        }
        if (normalize_host_text(row->host) == key) {
            clash = true;
            break;
        }
    }
    if (!clash) {
        return true;
    }
    require_leaf_lock_free("dialog");
    ctx_.view().show_error(APP_NAME,
                           "Устройство с IP " + candidate_host +
                               " уже есть в таблице.\nСмените IP, чтобы ввести устройство "
                               "в работу.");
    return false;
}

}  // namespace portolan
