// The real orchestration (start, stop, checks, the automatic pass) on fakes: a scripted device per
// address whose calls can run a hook (to act as the UI thread while a worker waits on the
// device), sessions that report reboot evidence, and the step-by-step launcher.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "core/errors.h"

namespace portolan::testing {

// A bridge status that matches a default row (9600 8N1, port 4001, idle 300), free and ready.
inline Json matching_bridge() {
    return Json{{"mode", "transparent_com"},
                {"enabled", true},
                {"listening", true},
                {"uart_ready", true},
                {"baud", 9600},
                {"data_bits", 8},
                {"parity", 0},
                {"stop_bits", 1},
                {"tcp_port", 4001},
                {"idle_timeout_sec", 300},
                {"client_connected", false},
                {"client_ip", ""}};
}

// State that outlives any one client: the factory makes a new ScriptedClient per create, but
// clients for the same host share one of these, so a test can change it between or during calls.
struct ScriptedDevice {
    Json status = Json{{"ip", "127.0.0.2"}, {"boot_id", "boot-1"}};
    Json bridge = matching_bridge();
    // Null means login succeeds. Once set it stays set, so each login throws it again until the
    // test clears it.
    std::exception_ptr login_failure;
    bool ignore_write = false;  // the device keeps its old settings after a write
    std::vector<std::string> calls;
    std::vector<double> waits;  // the listening-wait limits asked for
    // Runs after each call is recorded, before it answers ("login", "status", "bridge",
    // "write", "wait").
    std::function<void(const std::string&)> on_call;
};

class ScriptedClient : public DeviceClient {
  public:
    explicit ScriptedClient(std::shared_ptr<ScriptedDevice> d) : d_(std::move(d)) {}
    void login() override {
        note("login");
        // Checked after note, so a refused login is still in calls, and a hook on "login" can set
        // or clear the failure for that same attempt.
        if (d_->login_failure) {
            std::rethrow_exception(d_->login_failure);
        }
    }
    Json get_status() override {
        note("status");
        return d_->status;
    }
    Json get_bridge() override {
        note("bridge");
        return d_->bridge;
    }
    // Does not go through note, so it leaves no entry in calls and never runs the hook.
    std::string disconnect_bridge_clients() override { return "OK"; }
    Json wait_bridge_listening(double timeout_sec) override {
        // Stored before note so that a hook on "wait" can already read its limit. Nothing really
        // waits here: the answer is the bridge state as the hook leaves it.
        d_->waits.push_back(timeout_sec);
        note("wait");
        return d_->bridge;
    }
    std::string set_bridge(const PortConfig& cfg, bool) override {
        note("write");
        // Only baud and tcp_port are taken from the row; the other serial settings keep their
        // scripted values. With ignore_write the answer is still "OK", so the refusal shows only
        // when the bridge is read back.
        if (!d_->ignore_write) {
            d_->bridge["baud"] = cfg.baud;
            d_->bridge["tcp_port"] = cfg.tcp_port;
            d_->bridge["listening"] = true;
            d_->bridge["uart_ready"] = true;
        }
        return "OK";
    }

  private:
    void note(const std::string& call) {
        d_->calls.push_back(call);
        // Runs on the calling thread, before the caller reads the status or bridge it returns, so
        // changes made by the hook appear in that very answer.
        if (d_->on_call) {
            d_->on_call(call);
        }
    }
    std::shared_ptr<ScriptedDevice> d_;
};

class ScriptedDevices : public DeviceClientFactory {
  public:
    DeviceClientPtr create(const std::string& host, const std::string&, double timeout) override {
        std::lock_guard lock(mutex_);
        timeouts.push_back(timeout);
        // at() would lock mutex_ a second time, which std::mutex does not allow, hence the helper
        // that expects it held.
        return std::make_unique<ScriptedClient>(at_locked(host));
    }
    std::shared_ptr<ScriptedDevice> at(const std::string& host) {
        std::lock_guard lock(mutex_);
        return at_locked(host);
    }
    std::vector<double> timeouts;

  private:
    // The caller must hold mutex_. An unknown host gets a null entry from operator[], filled in at
    // once, so a test can script a device through at() before the app first connects to it.
    std::shared_ptr<ScriptedDevice> at_locked(const std::string& host) {
        auto& d = devices_[host];
        if (!d) {
            d = std::make_shared<ScriptedDevice>();
            d->status["ip"] = host;
        }
        return d;
    }
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<ScriptedDevice>> devices_;
};

// A fake session that keeps the boot id it started with and stops itself on a different one,
// for the generation it is asked about only.
class EvidenceSession : public FakeSession {
  public:
    using FakeSession::FakeSession;
    bool start(const PortConfig& cfg, const Json& device_status,
               const Event* cancel_event) override {
        if (before_start) {
            before_start();
        }
        const bool started = FakeSession::start(cfg, device_status, cancel_event);
        // A failed start leaves the earlier boot id in place. A status that is not an object
        // stores an empty one, which observe_device_boot takes as no evidence.
        if (started) {
            std::lock_guard lock(mutex_);
            boot_ = device_status.is_object() ? text_or(device_status.value("boot_id", Json()), "")
                                              : "";
        }
        return started;
    }
    bool observe_device_boot(const Json& status, std::int64_t expected_generation) override {
        std::string boot;
        {
            // The id is copied out and the lock released before the log and stop calls below, so
            // code they reach can take mutex_ again without deadlock.
            std::lock_guard lock(mutex_);
            // Counted ahead of the guards, so checks that are turned down count too.
            ++boot_checks;
            boot = boot_;
        }
        if (expected_generation != generation() || !running() || stop_event_set()) {
            return false;
        }
        const std::string now = text_or(status.value("boot_id", Json()), "");
        // A missing id on either side proves nothing. With "boot-1" stored, a status of "boot-1"
        // returns false, while "boot-2" stops the session and returns true.
        if (boot.empty() || now.empty() || now == boot) {
            return false;
        }
        // Set before stop, so the reason is already in place while the session closes.
        set_last_error("WT32 перезапущен: прежнее COM-соединение закрыто");
        log("WT32 перезапущен: прежнее COM-соединение закрыто");
        stop(std::nullopt);
        return true;
    }
    int boot_checks = 0;
    // Runs as the start begins, after the start worker's last check: the UI thread acting then.
    std::function<void()> before_start;

  private:
    std::mutex mutex_;
    std::string boot_;
};

class EvidenceSessions : public SessionFactory {
  public:
    BridgeSessionPtr create(LogCallback log_cb, StatusCallback status_cb) override {
        auto s = std::make_shared<EvidenceSession>(std::move(log_cb), std::move(status_cb));
        // Keeps every session alive in creation order, so a test can still inspect one the app has
        // let go.
        made.push_back(s);
        return s;
    }
    std::vector<std::shared_ptr<EvidenceSession>> made;
};

// The manual clock, made to fail its next `fail_next` readings on command.
class FlakyClock : public Clock {
  public:
    explicit FlakyClock(std::shared_ptr<ManualClock> inner) : inner_(std::move(inner)) {}
    double now() const override {
        // With fail_next at 2, two readings throw and the third returns the inner time. The
        // counter is mutable because now() is const.
        if (fail_next > 0) {
            --fail_next;
            throw RuntimeError("clock unreadable");
        }
        return inner_->now();
    }
    mutable int fail_next = 0;

  private:
    std::shared_ptr<ManualClock> inner_;
};

class OrchestrationTest : public ::testing::Test {
  public:
    static Json rows(std::vector<Json> list) {
        return Json{{"setupc_path", "/opt/setupc.exe"}, {"ports", Json(std::move(list))}};
    }
    static Json two_rows() {
        return rows({stored_row(ID_A, "Пресс", "127.0.0.2"),
                     stored_row(ID_B, "Печь", "127.0.0.3", "COM22", "COM23")});
    }
    // Must run before the helpers that use app, which is null until the last line. Devices and
    // sessions exist from construction, so they can be scripted earlier.
    void build(const Json& doc = two_rows()) {
        fakes.config->document = doc;
        fakes.com->existing.insert("/opt/setupc.exe");
        fakes.com->details = {{"COM20", ""}, {"COM21", ""}, {"COM22", ""}, {"COM23", ""}};
        fakes.com->live_ports = {"COM20", "COM21", "COM22", "COM23"};
        AppServices services = fakes.services();
        // These three replace what fakes.services() supplied, and must do so before create
        // receives the services.
        services.device_clients = devices;
        services.sessions = sessions;
        services.clock = clock;
        app = MultiPortApp::create(services);
    }
    std::shared_ptr<EvidenceSession> session(const std::string& id) {
        // Gives null when the table has no session for the id, so check it before use.
        return std::dynamic_pointer_cast<EvidenceSession>(app->device_table().session(id));
    }
    PortRow row(const std::string& id) { return app->device_table().find(id); }
    // Takes every waiting message off the queue.
    std::vector<QueueMessage> drain() {
        // Messages taken here are gone from the queue, so a later pump will not deliver them to
        // the app.
        std::vector<QueueMessage> out;
        while (auto m = app->steps().state()->msg_queue.try_take()) {
            out.push_back(std::move(*m));
        }
        return out;
    }
    template <class T>
    static std::vector<T> of(const std::vector<QueueMessage>& messages) {
        // Copies the matches in queue order and leaves the input intact, so one drained batch can
        // be searched for several types.
        std::vector<T> out;
        for (const QueueMessage& m : messages) {
            if (const T* t = std::get_if<T>(&m)) {
                out.push_back(*t);
            }
        }
        return out;
    }
    static std::vector<std::string> logs(const std::vector<QueueMessage>& messages) {
        std::vector<std::string> out;
        for (const LogMessage& m : of<LogMessage>(messages)) {
            out.push_back(m.text);
        }
        return out;
    }
    std::vector<std::string> texts() const { return fakes.view->texts(); }
    void pump() { app->steps()._poll_queue(); }
    // Moves the timers and the monotonic clock together.
    void advance_ms(long long ms) {
        // Goes in whole steps of 50 ms, so 120 moves both by 150. Small steps keep the two close
        // together when timers fire along the way.
        for (long long done = 0; done < ms; done += 50) {
            // The clock moves first, so a timer fired by the next line reads the time already
            // advanced.
            fakes.clock->advance(0.05);
            fakes.scheduler->advance(50);
        }
    }
    bool start_busy(const std::string& id) { return app->device_table().start_busy(id); }

    // Declaration order matters: fakes needs dir, and clock needs fakes. Destruction runs in
    // reverse, so the fixture releases app before the fakes it was built on.
    TempDir dir;
    Fakes fakes{dir.path()};
    std::shared_ptr<ScriptedDevices> devices = std::make_shared<ScriptedDevices>();
    std::shared_ptr<EvidenceSessions> sessions = std::make_shared<EvidenceSessions>();
    std::shared_ptr<FlakyClock> clock = std::make_shared<FlakyClock>(fakes.clock);
    std::shared_ptr<MultiPortApp> app;
};

}  // namespace portolan::testing
