// Fakes of what the single-port controller asks of its window and its device, on top of the
// controller fakes: a recording view with form variables that read like the toolkit's, a tray
// icon that docks or not, and a device client that fails or blocks on command.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/single/single_port_app.h"
#include "core/errors.h"
#include "fakes/fakes.h"

namespace portolan::testing {

// What a tray icon was asked and given. The view keeps it after the controller has dropped the
// icon, so a test can still read that it was stopped.
struct TrayRecord {
    bool docks = true;
    bool started = false;
    bool stopped = false;
    std::function<void()> restore_cb;
    std::function<void()> exit_cb;
};

class FakeTray : public single::TrayHandle {
  public:
    explicit FakeTray(std::shared_ptr<TrayRecord> record) : record_(std::move(record)) {}
    bool start() override {
        record_->started = true;
        return record_->docks;
    }
    void stop() override { record_->stopped = true; }

  private:
    std::shared_ptr<TrayRecord> record_;
};

class FakeSingleView : public RecordingWindowView<single::SinglePortView> {
  public:
    struct Box {
        std::string kind, title, text;
    };
    void build_ui() override {
        built = true;
        for (const auto& f : single::FORM_FIELDS) {
            vars[f.key] = f.kind == single::FieldKind::text ? "" : "0";
        }
    }
    void set_field(const std::string& key, const std::string& text) override { vars[key] = text; }
    void set_flag(const std::string& key, bool value) override { vars[key] = value ? "1" : "0"; }
    std::string get_text(const std::string& key) override { return vars.at(key); }
    bool get_flag(const std::string& key) override { return vars.at(key) == "1"; }
    void set_com_choices(const std::vector<std::string>& ports) override { choices = ports; }
    void show_advanced(bool visible) override { advanced = visible; }
    void set_buttons(bool running) override {
        if (fail_set_buttons > 0) {
            --fail_set_buttons;
            throw RuntimeError("widget gone");
        }
        start_enabled = !running;
        stop_enabled = running;
    }
    void set_status_text(const std::string& text) override {
        status = text;
        ++status_refreshes;
    }
    void log_panel_append(const std::string& text) override { panel.push_back(text); }
    void show_warning(const std::string& t, const std::string& x) override {
        boxes.push_back({"warning", t, x});
    }
    void show_error(const std::string& t, const std::string& x) override {
        boxes.push_back({"error", t, x});
    }
    CloseChoice ask_close_action() override {
        ++questions;
        if (during_question) {
            during_question();
        }
        return answer;
    }
    std::unique_ptr<single::TrayHandle> make_tray(const std::string& tooltip,
                                                  std::function<void()> restore_cb,
                                                  std::function<void()> exit_cb) override {
        tray_tooltips.push_back(tooltip);
        auto record = std::make_shared<TrayRecord>(
            TrayRecord{tray_docks, false, false, std::move(restore_cb), std::move(exit_cb)});
        trays.push_back(record);
        return std::make_unique<FakeTray>(std::move(record));
    }

    // The log entries without their "[time] " prefix.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const std::string& e : panel) {
            const std::size_t cut = e.find("] ");
            std::string t = cut == std::string::npos ? e : e.substr(cut + 2);
            if (!t.empty() && t.back() == '\n') {
                t.pop_back();
            }
            out.push_back(t);
        }
        return out;
    }

    bool built = false;
    bool advanced = false;
    bool start_enabled = true;
    bool stop_enabled = false;
    int fail_set_buttons = 0;
    int status_refreshes = 0;
    int questions = 0;
    bool tray_docks = true;
    CloseChoice answer = CloseChoice::cancel;
    std::function<void()> during_question;
    std::string status = "Остановлено";
    std::map<std::string, std::string> vars;
    std::vector<std::string> choices;
    std::vector<std::string> panel;
    std::vector<Box> boxes;
    std::vector<std::string> tray_tooltips;
    std::vector<std::shared_ptr<TrayRecord>> trays;
};

// A device client with scripted answers and failures; `on_wait` runs inside the listen wait,
// `on_set_bridge` inside a switch of the bridge (before the call is recorded).
struct DeviceScript {
    Json bridge = Json::object();
    std::exception_ptr login_failure;
    std::exception_ptr wait_failure;
    std::function<void()> on_wait;
    std::function<void(bool)> on_set_bridge;
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, std::string>> clients;  // host, password
};

class ScriptedDeviceClient : public DeviceClient {
  public:
    explicit ScriptedDeviceClient(std::shared_ptr<DeviceScript> s) : s_(std::move(s)) {}
    void login() override {
        s_->calls.push_back("login");
        if (s_->login_failure) {
            std::rethrow_exception(s_->login_failure);
        }
    }
    Json get_status() override { return Json::object(); }
    Json get_bridge() override {
        s_->calls.push_back("get_bridge");
        return s_->bridge;
    }
    std::string disconnect_bridge_clients() override { return "OK"; }
    Json wait_bridge_listening(double) override {
        s_->calls.push_back("wait");
        if (s_->on_wait) {
            s_->on_wait();
        }
        if (s_->wait_failure) {
            std::rethrow_exception(s_->wait_failure);
        }
        return s_->bridge;
    }
    std::string set_bridge(const PortConfig& cfg, bool enabled) override {
        if (s_->on_set_bridge) {
            s_->on_set_bridge(enabled);
        }
        s_->calls.push_back(std::string("set_bridge ") + (enabled ? "on " : "off ") + cfg.parity);
        return "OK";
    }

  private:
    std::shared_ptr<DeviceScript> s_;
};

class ScriptedDeviceFactory : public DeviceClientFactory {
  public:
    DeviceClientPtr create(const std::string& host, const std::string& password, double) override {
        script->clients.emplace_back(host, password);
        return std::make_unique<ScriptedDeviceClient>(script);
    }
    std::shared_ptr<DeviceScript> script = std::make_shared<DeviceScript>();
};

// A COM environment whose pair-tool runs are recorded.
class RecordingComEnvironment : public FakeComEnvironment {
  public:
    SetupcRunResult run_setupc(const std::string& path, const std::vector<std::string>& args,
                               int timeout) override {
        runs.push_back({path, args, timeout});
        return result;
    }
    struct Run {
        std::string path;
        std::vector<std::string> args;
        int timeout;
    };
    std::vector<Run> runs;
    SetupcRunResult result{0, "  created\r\n", ""};
};

// The single-port window's services on the shared fakes, with DEFAULT_CONFIG overlaid by `doc` as
// the stored configuration. The caller sets what a test needs beyond that (paths, clock text).
inline single::Services single_port_services(Fakes& fakes,
                                             std::shared_ptr<single::SinglePortView> view,
                                             std::shared_ptr<DeviceClientFactory> devices,
                                             std::shared_ptr<ComEnvironment> com,
                                             std::shared_ptr<WorkerLauncher> launcher,
                                             const Json& doc) {
    Json cfg = DEFAULT_CONFIG;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        cfg[it.key()] = it.value();
    }
    fakes.config->document = cfg;
    single::Services s;
    s.view = std::move(view);
    s.scheduler = fakes.scheduler;
    s.launcher = std::move(launcher);
    s.sessions = fakes.sessions;
    s.device_clients = std::move(devices);
    s.com = std::move(com);
    s.config = fakes.config;
    return s;
}

}  // namespace portolan::testing
