// Drawing the device table, its row tags and the row buttons from the rows as they are; drawing
// changes nothing (the reconcile step in port_state.cpp keeps the rows in step).
#include "app/com_names.h"
#include "app/constants.h"
#include "app/line_settings.h"
#include "control/main/multi_port_app.h"
#include "control/main/table_facts.h"
#include "core/utf8.h"

namespace portolan {

namespace {

// What row_display settles for one row: the tag, which also feeds the header counts, and the text
// of the state column.
struct RowDisplay {
    RowTag tag;
    std::string state;
};

}  // namespace

// The first matching check wins: invalid line settings, then a duplicated address, then a missing
// COM pair, and only then the live connection state. A row with both bad settings and a shared IP
// therefore shows the settings text. The first three force the offline tag whatever the session
// reports.
static RowDisplay row_display(const PortConfig& port, const std::optional<HealthRecord>& health,
                              const std::optional<BridgeSnapshot>& snap,
                              const std::set<std::string>& duplicate_keys,
                              const std::set<std::string>& known_coms) {
    if (line_setting_fault(port)) {
        return {RowTag::offline, INVALID_SETTINGS_STATE_TEXT};
    }
    if (!duplicate_ip_text(port, duplicate_keys).empty()) {
        return {RowTag::offline, DUPLICATE_IP_STATE_TEXT};
    }
    std::string missing = com_pair_missing_text(port, known_coms);
    if (!missing.empty()) {
        return {RowTag::offline, missing};
    }
    // A row with no stored health record is judged on a default one, while a missing snapshot is
    // passed on as missing.
    ConnectionDisplayState shown =
        connection_display_state(port.enabled, snap, health.value_or(HealthRecord{}));
    return {shown.tag, shown.state};
}

// Gives no value for a row without a session. The lock check comes before the call because
// snapshot() must not be entered with a leaf lock held.
static std::optional<BridgeSnapshot> snapshot_of(const BridgeSessionPtr& session) {
    if (!session) {
        return std::nullopt;
    }
    require_leaf_lock_free("session snapshot");
    return session->snapshot();
}

// The order of these values is the column order given at TableRow::values; moving one here shifts
// the text into another column.
static std::vector<std::string> row_values(const PortConfig& port,
                                           const std::optional<BridgeSnapshot>& snap,
                                           const RowDisplay& shown) {
    // Without a session the counters come from a default BridgeSnapshot, so the traffic column is
    // still filled in.
    const BridgeSnapshot counters = snap.value_or(BridgeSnapshot{});
    // The line settings are joined into one cell: baud 9600, 8 data bits, parity N and 1 stop bit
    // give "9600 8N1".
    return {port.enabled ? "Да" : "Нет",
            utf8::cut(port.name, PORT_NAME_MAX_CHARS),
            port.user_com,
            com_pair_text(port),
            port.host,
            std::to_string(port.tcp_port),
            std::to_string(port.baud) + " " + std::to_string(port.data_bits) + port.parity +
                std::to_string(port.stop_bits),
            shown.state,
            "C " + std::to_string(counters.com_rx) + "/" + std::to_string(counters.com_tx) + " T " +
                std::to_string(counters.tcp_rx) + "/" + std::to_string(counters.tcp_tx)};
}

void MultiPortApp::_refresh_table() {
    // Worked out once per refresh: per row they made a refresh cost the square of the rows.
    const std::set<std::string> duplicate_keys = _duplicate_host_keys();
    const std::set<std::string>& known_coms = coms_.known_coms();
    const std::vector<RowShown> rows = devices().shown();
    std::vector<TableRow> lines;
    lines.reserve(rows.size());
    for (const RowShown& row : rows) {
        const PortConfig& copy = *row.row;
        // The snapshot is taken once per row and used for both the state and the counters, so the
        // two cells describe the same moment.
        const std::optional<BridgeSnapshot> snap = snapshot_of(row.session);
        const RowDisplay shown = row_display(copy, row.health, snap, duplicate_keys, known_coms);
        lines.push_back(TableRow{copy.id, row_values(copy, snap, shown), shown.tag});
    }
    log_panel_._show_counts(lines, save_failing_);
    view().render_table(lines);
    // The buttons come after the table is rendered, since rendering can delete lines and so change
    // the selection they depend on.
    _update_action_buttons();
}

// Falls back to the focused line when nothing is selected. Ids that no longer have a row are
// dropped, so the result can be shorter than the selection, or empty.
std::vector<PortRow> MultiPortApp::_selected_ports() const {
    std::vector<std::string> ids = services_.view->selection();
    if (ids.empty()) {
        std::string focus = services_.view->focused();
        if (!focus.empty()) {
            ids.push_back(focus);
        }
    }
    std::vector<PortRow> rows;
    for (const std::string& id : ids) {
        if (PortRow row = _find_port(id)) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

void MultiPortApp::_update_action_buttons() {
    if (!view().has_toolbar()) {
        return;
    }
    const std::vector<PortRow> selected = _selected_ports();
    const bool one = selected.size() == 1;
    view().set_action_enabled("edit", one);
    view().set_action_enabled("copy", one);
    view().set_action_enabled("delete", !selected.empty());
    view().set_action_enabled("paste", table_._paste_available());
    // `one` must be tested first: it guarantees that front() has an element to return.
    view().set_action_enabled("pair", one && !coms_.inventory().pair_exists(*selected.front()));
}

}  // namespace portolan
