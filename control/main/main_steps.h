// The one way in for a test that drives a single step of the main window alone (a pump pass, a
// drawing, a save, the teardown, one orchestration call) or that arranges the shared state as a
// worker or another thread would. The window and the program go through MainCommands and the
// timers only.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "control/main/multi_port_app.h"

namespace portolan {

class MultiPortApp::Steps {
  public:
    explicit Steps(MultiPortApp& app) : app_(app) {}

    // The message queue and the device table, as the workers hold them.
    const AppStatePtr& state() const { return app_.state_; }
    const std::set<TimerId>& after_ids() const { return app_._after_ids; }
    TimerId _schedule(int delay_ms, std::function<void()> callback) {
        return app_._schedule(delay_ms, std::move(callback));
    }
    void _cancel_after_callbacks() { app_._cancel_after_callbacks(); }
    void log(const std::string& text) noexcept { app_.log(text); }
    void _poll_queue() { app_._poll_queue(); }
    void apply_message(const QueueMessage& message) { app_.apply_message(message); }
    Orchestration& orchestration() { return app_.orchestration_; }
    void destroy() { app_.destroy(); }
    void save_config() { app_.save_config(); }
    const ComInventory& com_inventory() const { return app_.coms_.inventory(); }
    void _refresh_table() { app_._refresh_table(); }
    void _reconcile_rows() { app_._reconcile_rows(); }
    // One status tick: the clipboard recheck, the reconcile step and the drawing.
    void _update_status() { app_._update_status(); }
    WindowLogPanel& log_panel() { return app_.log_panel_; }

  private:
    MultiPortApp& app_;
};

inline MultiPortApp::Steps MultiPortApp::steps() {
    return Steps(*this);
}

}  // namespace portolan
