// Saving the configuration and keeping the rows' running flags in step with their sessions.
#include "app/constants.h"
#include "control/common/session_state.h"
#include "control/main/multi_port_app.h"
#include "core/errors.h"

namespace portolan {

void MultiPortApp::write_config() {
    const Json document = devices().document();
    require_leaf_lock_free("config save");
    try {
        services_.config->save(document);
    } catch (...) {
        _note_save_failure(format_exception(std::current_exception()));
        throw;
    }
    if (save_failing_) {
        save_failing_ = false;
        if (!close_.exiting()) {
            log("Настройки сохранены.");
            run_guarded([this] { _refresh_table(); });
        }
    }
}

// A read-only or full disk fails every later save too: the first failure of the run is shown in
// a box, and the status line says so until a save succeeds; the caller still gets the failure.
void MultiPortApp::_note_save_failure(const std::string& error) {
    save_failing_ = true;
    if (close_.exiting()) {
        return;
    }
    run_guarded([this] { _refresh_table(); });
    if (!save_failure_shown_) {
        save_failure_shown_ = true;
        run_guarded([&] {
            view().show_warning(APP_NAME, "Не удалось сохранить настройки:\n" + error +
                                              "\n\nИзменения будут потеряны при закрытии "
                                              "программы, пока сохранение не удастся.");
        });
    }
}

void MultiPortApp::save_config() {
    _sync_last_running_from_bridges();
    write_config();
}

void MultiPortApp::_sync_last_running_from_bridges() {
    std::vector<std::pair<std::string, bool>> running;
    for (const PortRow& row : devices().rows()) {
        // No session yet: the row keeps its stored flag.
        if (BridgeSessionPtr session = devices().session(row->id)) {
            running.emplace_back(row->id, session_runs(*session));
        }
    }
    devices().set_running(running);
}

void MultiPortApp::_set_port_last_running(const std::string& port_id, bool running) {
    if (!devices().set_running(port_id, running)) {
        return;
    }
    write_config();
}

}  // namespace portolan
