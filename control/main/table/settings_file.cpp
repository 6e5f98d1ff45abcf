/*
 * Reads a settings file into checked rows, and writes one row as clipboard text and reads it back.
 * An import goes through three steps in order: read_settings_file turns bytes into JSON,
 * normalize_imported_settings builds rows with distinct ids and COM names, and check_imported_rows
 * judges their fields. Each step refuses by throwing, so import_settings runs them all before it
 * stops a bridge or replaces a row. The clipboard reader answers none instead of throwing. Nothing
 * is kept between calls.
 */
#include "control/main/table/settings_file.h"

#include <map>
#include <set>

#include "app/com_names.h"
#include "app/config_text.h"
#include "app/constants.h"
#include "control/common/port_dialog_rules.h"
#include "core/errors.h"
#include "core/json_input.h"
#include "core/utf8.h"

namespace portolan {

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// One JSON string, escaped as JSON requires and nothing more.
std::string json_string(const std::string& text) {
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw.
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string settings_file_text(const Json& payload) {
    return config_text(payload);
}

Json read_settings_file(std::string_view bytes) {
    // The mark is cut off before parsing, so its three bytes do not count towards the size limit.
    if (bytes.starts_with(UTF8_BOM)) {
        bytes.remove_prefix(UTF8_BOM.size());
    }
    if (!utf8::is_valid(bytes)) {
        throw ValueError("Файл настроек не в кодировке UTF-8.");
    }
    return parse_json_input(bytes, SETTINGS_JSON_MAX_BYTES);
}

ImportedSettings normalize_imported_settings(const Json& raw, const Json& current_setupc_path) {
    const Json* rows = nullptr;
    // A bare array has no place for a path and keeps the current one; a `setupc_path` member
    // replaces it, even with an empty value.
    Json path = current_setupc_path.is_null() ? Json("") : current_setupc_path;
    if (raw.is_array()) {
        rows = &raw;
    } else if (raw.is_object()) {
        if (auto it = raw.find("ports"); it != raw.end()) {
            rows = &*it;
        }
        if (auto it = raw.find("setupc_path"); it != raw.end()) {
            path = *it;
        }
    } else {
        throw ValueError("Файл настроек должен содержать JSON-объект или список портов.");
    }
    // The pointer stays null when an object has no `ports`, so it must be tested first.
    if (rows == nullptr || !rows->is_array() || rows->empty()) {
        throw ValueError("В файле настроек нет списка портов.");
    }

    ImportedSettings settings;
    settings.ports.reserve(rows->size());
    std::int64_t position = 0;
    for (const Json& element : *rows) {
        settings.ports.push_back(normalize_port_config(element, ++position));
    }

    std::map<std::string, std::string> seen;  // COM name -> the row that named it first
    for (const PortConfig& port : settings.ports) {
        // Both sides of every row share one map, so a row with the same name on both sides is
        // refused too. With A on COM5/COM6 and B on COM7/COM5, B's second name finds A's entry and
        // the message names A, then B.
        for (const std::string* value : {&port.user_com, &port.bridge_com}) {
            const std::string name = normalized_com_text(*value);
            if (name.empty()) {
                continue;
            }
            auto [it, fresh] = seen.emplace(name, port.name);
            if (!fresh) {
                throw ValueError(name + " повторяется в настройках устройств: " + it->second +
                                 " и " + port.name + ".");
            }
        }
    }

    std::set<std::string> ids;
    for (PortConfig& port : settings.ports) {
        // The first row with an id keeps it: ids x, x and empty become x and two new ones. Import
        // matches old rows to new ones by id, so two rows must not share one.
        if (port.id.empty() || ids.contains(port.id)) {
            port.id = new_row_id();
        }
        ids.insert(port.id);
    }

    if (!truth(path)) {
        settings.setupc_path = "";
    } else {
        settings.setupc_path = path.is_string() ? path : Json(text_form(path));
    }
    return settings;
}

void check_imported_rows(const std::vector<PortConfig>& ports) {
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const PortConfig& port = ports[i];
        // The machine's COM ports are judged when the pairs are made; here only what the file
        // itself says: the form of each field and COM names no other row of the file uses.
        PortDialogComState state;
        // The row's own names stay out of the used set, or each row would clash with itself.
        for (std::size_t j = 0; j < ports.size(); ++j) {
            if (j == i) {
                continue;
            }
            for (const std::string* value : {&ports[j].user_com, &ports[j].bridge_com}) {
                std::string name = normalized_com_text(*value);
                if (!name.empty()) {
                    state.used_com_ports.insert(std::move(name));
                }
            }
        }
        state.original_user_com = port.user_com;
        state.original_bridge_com = port.bridge_com;
        const std::string error = check_port_settings(port, state);
        if (!error.empty()) {
            throw ValueError("Устройство " + std::to_string(i + 1) + " (" +
                             utf8::cut(port.name, PORT_NAME_MAX_CHARS) + "): " + error);
        }
    }
}

std::string clipboard_port_text(const PortConfig& port) {
    Json row = port.to_json();
    // Only this local JSON loses the password; the row itself keeps it.
    row.erase("web_password");
    // The text is joined by hand because a one-line dump puts no blanks after commas and colons.
    std::string text = "{" + json_string("format") + ": " + json_string(CLIPBOARD_PORT_FORMAT) +
                       ", " + json_string("port") + ": {";
    bool first = true;
    for (const auto& [key, value] : row.items()) {
        if (!first) {
            text += ", ";
        }
        first = false;
        text += json_string(key) + ": ";
        text += value.is_string() ? json_string(value.get<std::string>())
                                  : value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    text += "}}";
    return text;
}

std::optional<Json> read_clipboard_port_payload(std::string_view text) {
    try {
        Json value = parse_json_input(text, CLIPBOARD_TEXT_MAX_BYTES);
        if (!value.is_object()) {
            return std::nullopt;
        }
        auto format = value.find("format");
        // The type is tested before the value is read, as get would throw on a non-string.
        if (format == value.end() || !format->is_string() ||
            format->get<std::string>() != CLIPBOARD_PORT_FORMAT) {
            return std::nullopt;
        }
        auto port = value.find("port");
        if (port == value.end() || !port->is_object()) {
            return std::nullopt;
        }
        // The fields inside are not judged here; paste_copied_port normalizes and checks them
        // before adding a row.
        return *port;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace portolan
