// One action for every selected row: start (through the missing-pair question), stop, check.
#include "app/constants.h"
#include "control/multi_port_app.h"

namespace portolan {

namespace {
constexpr char NOTHING_SELECTED_TEXT[] = "Выберите порт в таблице.";
}  // namespace

void MultiPortApp::start_selected_ports() {
    const std::vector<PortRow> rows = _selected_ports();
    if (rows.empty()) {
        view().show_info(APP_NAME, NOTHING_SELECTED_TEXT);
        return;
    }
    // The rows were gathered before the loop, so a selection changed while a question is open does
    // not alter which ports are started.
    for (const PortRow& row : rows) {
        _maybe_create_pair(row, true);
    }
}

void MultiPortApp::stop_selected_ports() {
    const std::vector<PortRow> rows = _selected_ports();
    if (rows.empty()) {
        view().show_info(APP_NAME, NOTHING_SELECTED_TEXT);
        return;
    }
    for (const PortRow& row : rows) {
        // The last false asks for no restart after the stop. stop_port hands the stop to a worker,
        // so this loop does not wait for one session to end before going on to the next.
        stop_port(row->id, false, false);
    }
}

void MultiPortApp::check_selected_ports() {
    const std::vector<PortRow> rows = _selected_ports();
    if (rows.empty()) {
        view().show_info(APP_NAME, NOTHING_SELECTED_TEXT);
        return;
    }
    for (const PortRow& row : rows) {
        check_port_async(row->id, true);
    }
}

}  // namespace portolan
