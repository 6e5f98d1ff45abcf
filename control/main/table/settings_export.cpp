// The settings file: the whole table written to a file of the user's choice, and read back in
// place of the table on this or another machine.
#include <filesystem>
#include <set>

#include "app/constants.h"
#include "app/file_io.h"
#include "app/host_keys.h"
#include "comports/setupc.h"
#include "control/common/pair_command.h"
#include "control/common/session_state.h"
#include "control/main/table/settings_file.h"
#include "control/main/table/table_commands.h"
#include "core/errors.h"

namespace portolan {

namespace {

const MainView::FileTypes SETTINGS_FILE_TYPES = {{"JSON настройки", "*.json"},
                                                 {"Все файлы", "*.*"}};

std::string replace_line_breaks(const std::string& text, const std::string& with) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += with;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

Json TableCommands::_settings_payload() const {
    Json rows = Json::array();
    for (const PortRow& row : ctx_.devices().rows()) {
        rows.push_back(row->to_json());
    }
    Json payload = Json::object();
    payload["format"] = SETTINGS_FORMAT;
    payload["version"] = SETTINGS_VERSION;
    payload["setupc_path"] = stored_pair_tool(ctx_.devices().pair_tool());
    payload["ports"] = std::move(rows);
    return payload;
}

bool TableCommands::export_settings(std::optional<std::string> path) {
    if (!path) {
        path = ctx_.view().ask_save_path("Экспорт настроек Portolan", ".json", SETTINGS_FILE_TYPES);
    }
    if (!path || path->empty()) {
        return false;
    }
    try {
        // The file holds every device password: it is the user's alone, and it appears whole or
        // not at all.
        write_file_atomically(*path, settings_file_text(_settings_payload()), FileMode::owner_only);
        ctx_.log("Настройки экспортированы: " + *path);
        return true;
    } catch (...) {
        ctx_.view().show_error(APP_NAME, "Не удалось экспортировать настройки:\n" +
                                             format_exception(std::current_exception()));
        return false;
    }
}

ImportedSettings TableCommands::_normalize_imported_settings(const Json& raw) const {
    ImportedSettings settings = normalize_imported_settings(raw, ctx_.devices().pair_tool());
    check_imported_rows(settings.ports);
    return settings;
}

bool TableCommands::imported_tool_accepted(const std::string& tool) {
    // A path from a file names a program to run: it is taken only when it is a real pair tool
    // and the user, shown the whole path, agrees.
    bool usable = false;
    try {
        usable = std::filesystem::path(tool).is_absolute() && ctx_.com().path_exists(tool) &&
                 setupc_candidate_is_usable(tool);
    } catch (...) {
        usable = false;
    }
    if (!usable) {
        ctx_.log("Путь к setupc.exe из файла настроек не принят: " + tool +
                 ". Оставлен текущий путь.");
        return false;
    }
    return ctx_.view().ask_yes_no_default_no(
        APP_NAME, "Файл настроек указывает программу для создания COM-пар:\n" + tool +
                      "\n\nЗапускать эту программу?");
}

bool TableCommands::import_settings(std::optional<std::string> path) {
    if (!path) {
        path = ctx_.view().ask_open_path("Импорт настроек Portolan", SETTINGS_FILE_TYPES);
    }
    if (!path || path->empty()) {
        return false;
    }
    ImportedSettings settings;
    try {
        settings = _normalize_imported_settings(
            read_settings_file(read_file(*path, SETTINGS_JSON_MAX_BYTES)));
    } catch (...) {
        ctx_.view().show_error(APP_NAME, "Не удалось импортировать настройки:\n" +
                                             format_exception(std::current_exception()));
        return false;
    }

    bool any_running = false;
    for (const PortRow& row : ctx_.devices().rows()) {
        BridgeSessionPtr bridge = ctx_.devices().session(row->id);
        any_running = any_running || session_holds_line(bridge);
    }
    if (any_running &&
        !ctx_.view().ask_yes_no(
            APP_NAME, "Перед импортом будут остановлены текущие COM-мосты. Продолжить?")) {
        return false;
    }
    if (ctx_.closing()) {
        return false;
    }

    Json tool = ctx_.devices().pair_tool();
    const std::string imported_tool = stored_pair_tool(settings.setupc_path);
    if (!imported_tool.empty() && imported_tool != stored_pair_tool(tool) &&
        imported_tool_accepted(imported_tool)) {
        tool = imported_tool;
    }
    if (ctx_.closing()) {
        return false;
    }

    // Every old row is forgotten but for what a new row under its id takes over: the start under
    // way (cancelled; its worker may still run) and the last automatic start. The start pass
    // below then neither begins a second start beside the old worker nor comes before its time.
    std::set<std::string> kept_ids;
    for (const PortConfig& port : settings.ports) {
        kept_ids.insert(port.id);
    }
    for (const auto& [id, bridge] : ctx_.devices().forget_all_but_starts_of(kept_ids)) {
        bridge->stop();
    }
    ctx_.devices().replace_rows(std::move(settings.ports), tool);

    const bool shared_addresses = !duplicate_host_keys(ctx_.devices().hosts()).empty();
    ctx_._disable_duplicate_hosts(false);
    ctx_.save_config();
    ctx_.refresh_ports();
    const std::vector<std::string> failures = _ensure_imported_com_pairs();
    // The rows get their idle sessions before the second save, so that it records every row as
    // not running, which is what holds now: the flags the file brought belong to another run.
    ctx_._rows_changed();
    ctx_.save_config();
    ctx_.log("Настройки импортированы: " + *path +
             ". Устройств: " + std::to_string(ctx_.devices().rows().size()) + ".");
    if (!failures.empty()) {
        std::string message = "Не удалось автоматически создать COM-пары:";
        for (const std::string& line : failures) {
            message += "\n" + line;
        }
        ctx_.log(replace_line_breaks(message, " | "));
        ctx_.view().show_warning(APP_NAME, message);
    }
    if (shared_addresses && !ctx_.closing()) {
        ctx_.view().show_warning(
            APP_NAME,
            "В импортированных настройках найдены одинаковые IP. Такие устройства "
            "отключены; смените IP, чтобы ввести их в работу.");
    }
    if (!ctx_.closing()) {
        ctx_._schedule(IMPORT_AUTO_START_MS,
                       [this] { ctx_.orchestration()._auto_start_ports(false); });
    }
    return true;
}

}  // namespace portolan
