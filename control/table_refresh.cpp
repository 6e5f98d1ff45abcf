// Bringing the device table, its row tags and the row buttons up to date.
#include "app/com_names.h"
#include "app/constants.h"
#include "control/multi_port_app.h"

namespace portolan {

namespace {

struct RowDisplay {
    RowTag tag;
    std::string state;
};

}  // namespace

// The first match wins: duplicate address, then missing COM pair, then the state worked out from
// the snapshot and health. A row with both faults shows DUPLICATE_IP_STATE_TEXT, and either fault
// hides the state of a running session.
static RowDisplay row_display(MultiPortApp& app, const PortConfig& port,
                              const std::optional<BridgeSnapshot>& snap) {
    if (!app._duplicate_ip_message(port).empty()) {
        return {RowTag::offline, DUPLICATE_IP_STATE_TEXT};
    }
    std::string missing = app._com_pair_missing_message_cached(port);
    if (!missing.empty()) {
        return {RowTag::offline, missing};
    }
    std::optional<HealthRecord> health;
    {
        // The record is copied out so that the lock is released before the state is worked out. A
        // port with no record yet gets a default HealthRecord, so health is set from here on.
        WindowLockGuard lock(app.state()->port_state_lock);
        auto it = app.state()->health.find(port.id);
        health = it == app.state()->health.end() ? HealthRecord{} : it->second;
    }
    ConnectionDisplayState shown = connection_display_state(port.enabled, snap, health);
    return {shown.tag, shown.state};
}

// None means that the port has no session at all, which differs from a session that exists but is
// stopped.
static std::optional<BridgeSnapshot> snapshot_of(const AppState& state, const std::string& id) {
    BridgeSessionPtr session = state.bridge_of(id);
    if (!session) {
        return std::nullopt;
    }
    require_window_lock_free("session snapshot");
    return session->snapshot();
}

RowTag MultiPortApp::_row_tag(const PortConfig& port) {
    return row_display(*this, port, snapshot_of(*state_, port.id)).tag;
}

// One snapshot feeds both the state text and the counters, so the two agree within a line; with no
// session the counters are a default snapshot's. The cells are positional. Baud 9600 with 8 data
// bits, parity N and 1 stop bit reads "9600 8N1".
std::vector<std::string> MultiPortApp::_row_values(const PortConfig& port) {
    const std::optional<BridgeSnapshot> snap = snapshot_of(*state_, port.id);
    const BridgeSnapshot counters = snap.value_or(BridgeSnapshot{});
    return {port.enabled ? "Да" : "Нет",
            port.name,
            port.user_com,
            com_pair_text(port),
            port.host,
            std::to_string(port.tcp_port),
            std::to_string(port.baud) + " " + std::to_string(port.data_bits) + port.parity +
                std::to_string(port.stop_bits),
            row_display(*this, port, snap).state,
            "C " + std::to_string(counters.com_rx) + "/" + std::to_string(counters.com_tx) + " T " +
                std::to_string(counters.tcp_rx) + "/" + std::to_string(counters.tcp_tx)};
}

void MultiPortApp::_refresh_table() {
    // Both calls come before the rows are copied, so the lines show whatever these calls changed.
    _ensure_bridges();
    _disable_duplicate_hosts(true);
    std::vector<TableRow> lines;
    // Walks a copy of the list, so a change to ports() meanwhile cannot break the loop.
    for (const PortRow& row : std::vector<PortRow>(ports())) {
        PortConfig copy;
        {
            // The lock covers just the copy: building the line takes this lock again in
            // row_display, and snapshot_of requires it to be free.
            WindowLockGuard lock(state_->port_state_lock);
            copy = *row;
        }
        TableRow line{copy.id, _row_values(copy), _row_tag(copy)};
        lines.push_back(std::move(line));
    }
    _show_counts(lines);
    view().render_table(lines);
    _update_action_buttons();
}

// With nothing selected, the focused row stands in. Ids that no longer match a row are dropped, so
// the result can be empty even when the view reports a selection.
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
    view().set_action_enabled("paste", _clipboard_port_payload().has_value());
    // Testing `one` first keeps front() from being called on an empty selection. With two rows
    // selected, just delete, and paste if the clipboard holds a port, stay enabled.
    view().set_action_enabled("pair", one && !_com_pair_exists_cached(*selected.front()));
}

}  // namespace portolan
