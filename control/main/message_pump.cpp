// The message pump: drains the queue every 150 ms and applies the main window's own results on
// the UI thread.
#include <exception>

#include "control/common/window_pump.h"
#include "control/main/multi_port_app.h"

namespace portolan {

void MultiPortApp::_poll_queue() {
    // Every status notice and applied result of one drain asks for the same table: it is
    // rebuilt once at the end, not once per message (a hundred rows post dozens a second).
    draining_ = true;
    drain_window_queue(*this, state_->msg_queue);
    draining_ = false;
    if (refresh_wanted_ && !closing()) {
        refresh_wanted_ = false;
        run_guarded([this] { _refresh_table(); });
    }
    if (!closing()) {
        _schedule(POLL_MS, [this] { _poll_queue(); });
    }
}

void MultiPortApp::apply_message(const QueueMessage& message) {
    apply_window_message(*this, message);
}

void MultiPortApp::show_status(const StatusMessage&) {
    _refresh_after_message();
}

void MultiPortApp::_refresh_after_message() {
    if (draining_) {
        refresh_wanted_ = true;
    } else {
        _refresh_table();
    }
}

void MultiPortApp::apply_own(const StartPortMessage& message) {
    orchestration_.start_port(message.port_id);
}

void MultiPortApp::apply_own(const StopResult& result) {
    if (!state_->_result_is_current(result.port_id, result.cfg, result.bridge, result.generation)) {
        return;
    }
    if (result.restart_after) {
        orchestration_.start_port(result.port_id);
    } else {
        _set_port_last_running(result.port_id, false);
    }
    _refresh_after_message();
}

void MultiPortApp::apply_own(const StartResult& result) {
    if (result.cancel && result.cancel->is_set()) {
        return;
    }
    if (!state_->_result_is_current(result.port_id, result.cfg, result.bridge, result.generation)) {
        return;
    }
    const std::string error = result.error.value_or("");
    // A failed save must not also lose the row's health and the table refresh: finish the
    // result in memory, then let the failure reach the pump's guard.
    std::exception_ptr save_failure;
    try {
        _set_port_last_running(result.port_id, error.empty());
    } catch (...) {
        save_failure = std::current_exception();
    }
    if (!error.empty()) {
        HealthRecord record;
        record.online = false;
        record.message = error;
        record.blocking = true;
        record.state = result.state.value_or("");
        record.generation = result.generation;
        record.checked_at = now();
        record.last_check = now();
        devices().set_health(result.port_id, std::move(record));
    } else {
        orchestration_.check_port_async(result.port_id, true);
    }
    _refresh_after_message();
    if (save_failure) {
        std::rethrow_exception(save_failure);
    }
}

void MultiPortApp::apply_own(const HealthResult& result) {
    if (!devices().finish_check(result.port_id, result.request)) {
        return;
    }
    const std::optional<std::int64_t> expected =
        result.invalidated ? result.generation : result.checked_generation;
    if (!state_->_result_is_current(result.port_id, result.cfg, result.bridge, expected)) {
        return;
    }
    HealthRecord record = result.health;
    record.generation = expected;
    record.last_check = now();
    devices().set_health(result.port_id, std::move(record));
    _refresh_after_message();
}

}  // namespace portolan
