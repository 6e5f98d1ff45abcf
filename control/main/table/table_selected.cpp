// One action for every selected row: start (through the missing-pair question), stop, check.
#include "app/constants.h"
#include "control/main/com_inventory.h"
#include "control/main/table/table_commands.h"
#include "control/main/table_facts.h"

namespace portolan {

namespace {
constexpr char NOTHING_SELECTED_TEXT[] = "Выберите порт в таблице.";
}  // namespace

void TableCommands::start_selected_ports() {
    const std::vector<PortRow> rows = ctx_._selected_ports();
    if (rows.empty()) {
        ctx_.view().show_info(APP_NAME, NOTHING_SELECTED_TEXT);
        return;
    }
    // A row that may not start is named in the log and in one box; the others start. A pair tool
    // that cannot list its pairs says so once in that box, however many rows it left unasked.
    std::string refused;
    std::optional<std::string> listing_error;
    for (const PortRow& row : rows) {
        if (std::string invalid = invalid_settings_text(*row); !invalid.empty()) {
            ctx_.log(invalid);
            refused += (refused.empty() ? "" : "\n") + invalid;
            continue;
        }
        if (std::optional<std::string> error = _offer_missing_pair(row, true)) {
            listing_error = std::move(error);
        }
    }
    if (listing_error) {
        refused += (refused.empty() ? "" : "\n") + pair_listing_failure_text(*listing_error);
    }
    if (!refused.empty() && !ctx_.closing()) {
        ctx_.view().show_warning(APP_NAME, refused);
    }
}

void TableCommands::stop_selected_ports() {
    const std::vector<PortRow> rows = ctx_._selected_ports();
    if (rows.empty()) {
        ctx_.view().show_info(APP_NAME, NOTHING_SELECTED_TEXT);
        return;
    }
    for (const PortRow& row : rows) {
        ctx_.orchestration().stop_port(row->id, false, false);
    }
}

void TableCommands::check_selected_ports() {
    const std::vector<PortRow> rows = ctx_._selected_ports();
    if (rows.empty()) {
        ctx_.view().show_info(APP_NAME, NOTHING_SELECTED_TEXT);
        return;
    }
    for (const PortRow& row : rows) {
        ctx_.orchestration().check_port_async(row->id, true);
    }
}

}  // namespace portolan
