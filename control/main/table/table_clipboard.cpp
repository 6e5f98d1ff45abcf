// Copying a row (kept in the window and put on the clipboard) and pasting it as a new row with
// the next free address and COM pair.
#include "app/com_names.h"
#include "app/constants.h"
#include "app/host_keys.h"
#include "control/main/table/settings_file.h"
#include "control/main/table/table_commands.h"
#include "core/errors.h"

namespace portolan {

void TableCommands::copy_selected_port() {
    const std::vector<PortRow> rows = ctx_._selected_ports();
    if (rows.size() != 1) {
        ctx_.view().show_info(APP_NAME, "Для копирования выберите одну строку.");
        return;
    }
    const PortRow& row = rows.front();
    const Json raw = row->to_json();
    std::int64_t position = 1;
    const std::vector<PortRow> table = ctx_.devices().rows();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i] == row) {
            position = static_cast<std::int64_t>(i) + 1;
        }
    }
    copied_port = normalize_port_config(raw, position);
    try {
        ctx_.view().set_clipboard_text(clipboard_port_text(*copied_port));
    } catch (...) {
        // Pasting in this window works from the kept copy; another window will not see it.
    }
    ctx_.log("Скопировано устройство " + copied_port->name + ".");
    ctx_._update_action_buttons();
}

std::optional<Json> TableCommands::_clipboard_port_payload() {
    std::optional<Json> payload;
    if (copied_port) {
        payload = copied_port->to_json();
    } else {
        try {
            if (const std::optional<std::string> text = ctx_.view().clipboard_text()) {
                payload = read_clipboard_port_payload(*text);
            }
        } catch (...) {
            payload.reset();
        }
    }
    paste_available_ = payload.has_value();
    paste_checked_at_ = ctx_.now();
    return payload;
}

bool TableCommands::_paste_available() const {
    // A row copied here is never forgotten: no clipboard read can change the answer.
    return copied_port || paste_available_;
}

void TableCommands::recheck_clipboard() {
    if (copied_port) {
        return;
    }
    if (paste_checked_at_ && ctx_.now() - *paste_checked_at_ < CLIPBOARD_RECHECK_SEC &&
        ctx_.now() >= *paste_checked_at_) {
        return;
    }
    const bool before = paste_available_;
    _clipboard_port_payload();
    if (paste_available_ != before && !ctx_.closing()) {
        ctx_._update_action_buttons();
    }
}

void TableCommands::paste_copied_port() {
    // Always the clipboard as it is now; the answer also renews the paste button's.
    const std::optional<Json> payload = _clipboard_port_payload();
    if (!payload) {
        ctx_.view().show_info(APP_NAME, "Сначала скопируйте устройство.");
        return;
    }
    const auto count = static_cast<std::int64_t>(ctx_.devices().rows().size());
    const PortConfig source = normalize_port_config(*payload, count + 1);

    std::set<std::string> used_hosts;
    std::set<std::string> names;
    for (const PortRow& row : ctx_.devices().rows()) {
        used_hosts.insert(normalize_host_text(row->host));
        names.insert(row->name);
    }
    std::string new_host;
    try {
        new_host = next_available_ipv4(Json(source.host), used_hosts);
    } catch (const ValueError& refusal) {
        ctx_.view().show_error(APP_NAME, refusal.message());
        return;
    }
    std::set<std::string> used_com = _suggestion_used_com_ports();
    const std::string user_com = allocate_user_com(used_com);
    used_com.insert(user_com);
    const std::string bridge_com = allocate_internal_com(user_com, used_com);
    if (user_com.empty() || bridge_com.empty()) {
        ctx_.view().show_error(APP_NAME, "Не удалось подобрать свободную COM-пару для копии.");
        return;
    }

    auto row = std::make_shared<PortConfig>(source);
    row->id = new_row_id();
    row->name = unique_copy_name(Json(source.name), names);
    const std::string old_host = row->host;
    const std::string old_pair = com_pair_text(*row);
    row->host = new_host;
    row->user_com = user_com;
    row->bridge_com = bridge_com;
    row->last_running = false;

    // A pasted text may come from anywhere: it gets the port dialog's checks before it can be
    // saved, started or written to a device.
    const std::string error = check_port_settings(*row, table_com_state(*row, ""));
    if (!error.empty()) {
        ctx_.view().show_error(APP_NAME, "Скопированное устройство не прошло проверку:\n" + error);
        return;
    }
    if (!_append_new_row(*row)) {
        return;
    }
    ctx_.view().focus_row(row->id);
    ctx_.view().show_info(APP_NAME, "Копия устройства создана.\n\nIP изменен: " + old_host +
                                        " -> " + new_host + "\nCOM-пара изменена: " + old_pair +
                                        " -> " + com_pair_text(*row));
    // The box kept the event loop running: the program may have begun exiting meanwhile.
    if (ctx_.closing()) {
        return;
    }
    ctx_.log("Вставлена копия " + row->name + ": " + new_host + ", " + com_pair_text(*row) + ".");
    _maybe_create_pair(row, row->enabled);
}

}  // namespace portolan
