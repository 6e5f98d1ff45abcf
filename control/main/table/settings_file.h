// The settings file that moves a device table between machines, and the clipboard text of one
// copied row: how both are written and how any text offered as one is read. Pure rules, no
// window: the commands in settings_export.cpp and table_clipboard.cpp call them, and so does the
// fuzz target.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/port_record.h"
#include "core/values.h"

namespace portolan {

inline constexpr char SETTINGS_FORMAT[] = "PORTOLAN_SETTINGS";
inline constexpr int SETTINGS_VERSION = 1;

// The normalized content of an import: the tool path it names and its rows in file order.
struct ImportedSettings {
    Json setupc_path = "";
    std::vector<PortConfig> ports;
};

// The file's text: the payload one member per line, two-blank indent, CR LF, no final line
// break, no byte-order mark, non-ASCII as itself.
std::string settings_file_text(const Json& payload);

// Parses the bytes of a settings file: a leading UTF-8 byte-order mark is skipped; text that is
// not UTF-8 throws ValueError, text that is not JSON, nested too deep or longer than
// SETTINGS_JSON_MAX_BYTES the JSON reader's error (parse_json_input).
Json read_settings_file(std::string_view bytes);

// The rows and tool path of a parsed file (an object with `ports`, or a bare array of rows).
// `current_setupc_path` stands in for a missing path. Throws ValueError with the refusal text for
// a top level that is neither, for no rows, and for a COM name that two places of the file use;
// repeated or empty ids are renewed.
ImportedSettings normalize_imported_settings(const Json& raw, const Json& current_setupc_path);

// Judges every imported row by the port dialog's own field rules, the COM names against the
// other rows of the file. The first refusal throws ValueError naming the row's position, its
// name and what is wrong.
void check_imported_rows(const std::vector<PortConfig>& ports);

// The clipboard text of a copied row: one line, `format` then `port` (16 keys, no web_password),
// ", " and ": " as separators, non-ASCII as itself.
std::string clipboard_port_text(const PortConfig& port);

// The `port` object of a clipboard text, or none for anything that is not such a payload
// (also a text longer than CLIPBOARD_TEXT_MAX_BYTES or nested too deep). Never throws, shows or
// logs anything.
std::optional<Json> read_clipboard_port_payload(std::string_view text);

}  // namespace portolan
