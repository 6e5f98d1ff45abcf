// The automatic start pass: makes every row's `enabled` come true without a command, at most one
// start attempt per row every START_ATTEMPT_INTERVAL_SEC.
#include "app/host_keys.h"
#include "app/line_settings.h"
#include "control/common/session_state.h"
#include "control/main/orchestration/orchestration.h"
#include "control/main/table_facts.h"

namespace portolan {

void Orchestration::_auto_start_ports(bool reschedule) {
    ctx_.run_guarded([this] {
        const double at = ctx_.now();
        // A copy of the row list: a start may show a message box, during which the table can
        // change under this pass; each row is read again when its turn comes.
        const std::vector<PortRow> rows = ctx_.devices().rows();
        // The shared addresses are worked out once for the pass (per row they made every pass
        // cost the square of the rows), and again after a start or stop, whose message box may
        // let the user change the table meanwhile.
        std::optional<std::set<std::string>> shared;
        for (const PortRow& listed : rows) {
            const std::string& port_id = listed->id;
            const PortRow row = ctx_.devices().find(port_id);
            if (!row) {
                continue;
            }
            if (!shared) {
                shared = duplicate_host_keys(ctx_.devices().hosts());
            }
            if (!duplicate_ip_text(*row, *shared).empty()) {
                ctx_._mark_duplicate_row(row);
                continue;
            }
            if (!row->enabled) {
                if (session_runs(ctx_.devices().session(row->id))) {
                    stop_port(port_id, false, false);
                    shared.reset();
                }
                continue;
            }
            // Said once when the file was loaded, and shown in the table.
            if (line_setting_fault(*row)) {
                continue;
            }
            // The slot is taken before the pair test: a row without its pair is tried as rarely.
            if (session_runs(ctx_.devices().session(row->id)) ||
                !ctx_.devices().take_auto_start_slot(port_id, at, START_ATTEMPT_INTERVAL_SEC)) {
                continue;
            }
            if (ctx_._com_pair_exists(*row)) {
                start_port(port_id);
                shared.reset();
            } else {
                ctx_.log("[" + row->name + "] Автозапуск пропущен: виртуальная COM-пара для " +
                         row->user_com + " не найдена.");
            }
        }
    });
    if (reschedule && !ctx_.closing()) {
        ctx_._schedule(AUTO_START_MS, [this] { _auto_start_ports(true); });
    }
}

}  // namespace portolan
