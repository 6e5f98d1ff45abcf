// libFuzzer target: any bytes as a settings file through the reader, the normalization and the
// row checks, and as clipboard text through the clipboard reader. The outcome is a refusal with
// one of the import's texts or a table of checked rows with distinct ids and distinct COM names;
// nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "app/com_names.h"
#include "app/constants.h"
#include "control/main/table/settings_file.h"
#include "core/errors.h"

using namespace portolan;

namespace {

void import_bytes(std::string_view bytes) {
    Json raw;
    try {
        raw = read_settings_file(bytes);
    } catch (const ValueError&) {
        return;
    } catch (const Json::exception&) {
        return;
    }
    ImportedSettings settings;
    try {
        settings = normalize_imported_settings(raw, "/cur/setupc.exe");
    } catch (const ValueError& e) {
        if (e.message().empty()) {
            std::abort();
        }
        return;
    }
    if (settings.ports.empty() || !settings.setupc_path.is_string()) {
        std::abort();
    }
    std::set<std::string> ids;
    std::set<std::string> coms;
    for (const PortConfig& port : settings.ports) {
        if (port.id.empty() || !ids.insert(port.id).second) {
            std::abort();
        }
        for (const std::string* com : {&port.user_com, &port.bridge_com}) {
            const std::string name = upper(strip(*com));
            if (!name.empty() && !coms.insert(name).second) {
                std::abort();
            }
        }
    }
    try {
        check_imported_rows(settings.ports);
    } catch (const ValueError&) {
        return;
    }
    Json payload = {{"format", SETTINGS_FORMAT},
                    {"version", SETTINGS_VERSION},
                    {"setupc_path", settings.setupc_path},
                    {"ports", Json::array()}};
    for (const PortConfig& port : settings.ports) {
        if (port.tcp_port < 1 || port.tcp_port > 65535 ||
            parse_com_number(port.user_com) == std::nullopt) {
            std::abort();  // the checks let a bad row through
        }
        payload["ports"].push_back(port.to_json());
    }
    try {
        (void)settings_file_text(payload);
    } catch (const ValueError&) {
        // A value with no JSON form is refused by the writer, never written half.
    }
}

void clipboard_bytes(std::string_view bytes) {
    const std::optional<Json> port = read_clipboard_port_payload(bytes);
    if (!port) {
        return;
    }
    if (!port->is_object()) {
        std::abort();
    }
    const PortConfig row = normalize_port_config(*port, 1);
    const std::string text = clipboard_port_text(row);
    if (text.find('\n') != std::string::npos) {
        std::abort();
    }
    // A row whose copy outgrows what a paste reads (its stored texts near the limit already) is
    // refused by the paste, as any text that large is; every other copy reads back.
    if (text.size() <= CLIPBOARD_TEXT_MAX_BYTES && !read_clipboard_port_payload(text)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    import_bytes(bytes);
    clipboard_bytes(bytes);
    return 0;
}
