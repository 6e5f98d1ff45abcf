// The orchestration against simulated devices, each on its own loopback address, with a real
// virtual pair made by the pair tool in a private COM folder, real bridge sessions, real device
// clients and real worker threads. Only the window and its timers are stand-ins; the timers are
// driven from the test thread, which plays the UI thread.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/constants.h"
#include "comports/setupc.h"
#include "control/common/port_dialog_rules.h"
#include "control/common/real_services.h"
#include "core/unique_fd.h"
#include "device/wt32_client.h"
#include "fakes/fakes.h"
#include "platform/comdir/com_dir.h"
#include "platform/comdir/pair_records.h"
#include "tests/comports/test_support.h"
#include "tests/support/test_host.h"
#include "tests/support/wait_until.h"
#include "tools/wt32sim/wt32_sim.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace portolan::testing {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using ::testing::HasSubstr;

const std::string ROW_ID(32, 'd');
const std::string PASSWORD = "secret";

// The real device client, with each call's name recorded per address; a device can be told to
// drop the settings write (a device that ignores it) or to lose its log-in sessions after each
// log-in (so every read meets a 401 first).
class RecordingDevices : public DeviceClientFactory {
  public:
    struct Device {
        std::mutex mutex;
        std::vector<std::vector<std::string>> clients;  // the calls of each client made
        bool ignore_write = false;
        std::function<void()> after_login;
    };

    DeviceClientPtr create(const std::string& host, const std::string& password,
                           double timeout) override {
        std::shared_ptr<Device> d = at(host);
        std::size_t index;
        {
            std::lock_guard lock(d->mutex);
            d->clients.emplace_back();
            index = d->clients.size() - 1;
        }
        return std::make_unique<Client>(std::make_unique<WT32Client>(host, password, timeout), d,
                                        index);
    }
    std::shared_ptr<Device> at(const std::string& host) {
        std::lock_guard lock(mutex_);
        auto& d = devices_[host];
        if (!d) {
            d = std::make_shared<Device>();
        }
        return d;
    }
    std::vector<std::string> calls_of(const std::string& host, std::size_t client) {
        auto d = at(host);
        std::lock_guard lock(d->mutex);
        return client < d->clients.size() ? d->clients[client] : std::vector<std::string>{};
    }

  private:
    class Client : public DeviceClient {
      public:
        Client(DeviceClientPtr real, std::shared_ptr<Device> d, std::size_t index)
            : real_(std::move(real)), d_(std::move(d)), index_(index) {}
        void login() override {
            note("login");
            real_->login();
            if (d_->after_login) {
                d_->after_login();
            }
        }
        Json get_status() override {
            note("status");
            return real_->get_status();
        }
        Json get_bridge() override {
            note("bridge");
            return real_->get_bridge();
        }
        std::string disconnect_bridge_clients() override {
            return real_->disconnect_bridge_clients();
        }
        Json wait_bridge_listening(double timeout_sec) override {
            note("wait");
            return real_->wait_bridge_listening(timeout_sec);
        }
        std::string set_bridge(const PortConfig& cfg, bool enabled) override {
            note("write");
            return d_->ignore_write ? std::string("OK") : real_->set_bridge(cfg, enabled);
        }

      private:
        void note(const char* call) {
            std::lock_guard lock(d_->mutex);
            d_->clients[index_].push_back(call);
        }
        DeviceClientPtr real_;
        std::shared_ptr<Device> d_;
        std::size_t index_;
    };

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Device>> devices_;
};

// The user's side of the pair, opened the plain way.
class UserPort {
  public:
    explicit UserPort(const std::string& name)
        : fd_(::open(platform::com_entry_path(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        if (fd_) {
            termios tio{};
            ::tcgetattr(fd_.get(), &tio);
            ::cfmakeraw(&tio);
            ::cfsetspeed(&tio, B9600);
            ::tcsetattr(fd_.get(), TCSANOW, &tio);
        }
    }
    bool is_open() const { return fd_.valid(); }
    // Writes `data` and reads until as many bytes came back or `seconds` passed.
    std::string round_trip(const std::string& data, double seconds = 3.0) {
        const auto deadline =
            SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                     std::chrono::duration<double>(seconds));
        if (::write(fd_.get(), data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
            return "";
        }
        std::string got;
        while (got.size() < data.size() && SteadyClock::now() < deadline) {
            char buf[256];
            const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
            if (n > 0) {
                got.append(buf, static_cast<std::size_t>(n));
            } else {
                pollfd p{fd_.get(), POLLIN, 0};
                ::poll(&p, 1, 20);
            }
        }
        return got;
    }

  private:
    UniqueFd fd_;
};

std::size_t entries_in(const char* folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) {
        ++n;
    }
    return n;
}

class DeviceRig : public ::testing::Test {
  protected:
    void SetUp() override {
        // A sanitizer runtime starts its own helper thread with the first thread of the process:
        // let that happen before counting.
        std::thread([] {}).join();
        threads_before_ = entries_in("/proc/self/task");
        fds_before_ = entries_in("/proc/self/fd");
        const auto run =
            run_setupc(tool_,
                       {"--silent", "--wait", "20", "install", "PortName=COM20,EmuBR=no",
                        "PortName=COM21,EmuBR=no,EmuOverrun=no"},
                       30);
        ASSERT_EQ(run.returncode, 0) << run.stderr_text;
    }

    void TearDown() override {
        if (app_) {
            app_->steps().destroy();
            app_.reset();
        }
        sim_.reset();
        more_sims_.clear();
        for (const auto& file : platform::list_pair_records()) {
            if (file.live) {
                const auto pid = static_cast<pid_t>(file.record.relay_pid);
                ::kill(pid, SIGTERM);
                const fs::path path = file.path;
                if (!wait_until([&path] { return !fs::exists(path); }, std::chrono::seconds(3))) {
                    ::kill(pid, SIGKILL);
                }
            }
        }
        // Workers are detached and end on their own: give them their time-outs, then nothing of
        // the controller may be left.
        EXPECT_TRUE(wait_until(
            [&] {
                // At most as many: a thread just joined before the count may still have been
                // listed then, and has gone since.
                return entries_in("/proc/self/task") <= threads_before_ &&
                       entries_in("/proc/self/fd") <= fds_before_;
            },
            std::chrono::seconds(15)))
            << entries_in("/proc/self/task") << " threads (" << threads_before_ << " before), "
            << entries_in("/proc/self/fd") << " descriptors (" << fds_before_ << " before)";
    }

    wt32sim::WT32Sim& sim(const std::string& host, double apply_delay = 0.1) {
        if (sim_) {
            more_sims_.push_back(std::move(sim_));
        }
        wt32sim::SimOptions o;
        o.host = host;
        o.http_port = WT32Client::HTTP_PORT;
        o.bridge_port = 4001;
        o.password = PASSWORD;
        o.apply_delay_sec = apply_delay;
        sim_ = std::make_unique<wt32sim::WT32Sim>(o);
        EXPECT_TRUE(sim_->wait_listening(3.0));
        return *sim_;
    }

    // One enabled row for the device at `host` on the pair COM20 <-> COM21.
    MultiPortApp& app(const std::string& host, std::int64_t baud = 9600) {
        Json row = stored_row(ROW_ID, "Стенд", host);
        row["baud"] = baud;
        return app_of(Json::array({row}));
    }
    MultiPortApp& app_of(Json rows) {
        for (Json& row : rows) {
            row["web_password"] = PASSWORD;
        }
        fakes_.config->document = Json{{"setupc_path", tool_}, {"ports", rows}};
        return app_with(fakes_.config);
    }
    MultiPortApp& app_with(std::shared_ptr<ConfigStorage> config) {
        AppServices services = fakes_.services();
        services.config = std::move(config);
        services.clock = system_clock();
        services.launcher = std::make_shared<ThreadWorkerLauncher>();
        services.sessions = std::make_shared<PortolanSessionFactory>();
        services.device_clients = devices_;
        services.com = std::make_shared<SystemComEnvironment>();
        services.bridge_listen_wait_sec = listen_wait_sec_;
        app_ = MultiPortApp::create(services);
        return *app_;
    }

    // Applies queued messages, as the pump does, until `done` holds.
    bool pump_until(const std::function<bool()>& done, double seconds = 10.0) {
        return wait_until(
            [&] {
                app_->steps()._poll_queue();
                return done();
            },
            std::chrono::milliseconds(static_cast<long long>(seconds * 1000)),
            std::chrono::milliseconds(10));
    }
    // Runs every timer (pump, table, automatic pass, health) in step with real time.
    bool run_until(const std::function<bool()>& done, double seconds) {
        auto last = SteadyClock::now();
        return wait_until(
            [&] {
                const auto now = SteadyClock::now();
                fakes_.scheduler->advance(
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
                last = now;
                return done();
            },
            std::chrono::milliseconds(static_cast<long long>(seconds * 1000)),
            std::chrono::milliseconds(10));
    }

    std::optional<HealthRecord> health(const std::string& id = ROW_ID) {
        return app_->device_table().health(id);
    }
    bool logged(const std::string& text) {
        const auto t = fakes_.view->texts();
        return std::find(t.begin(), t.end(), text) != t.end();
    }
    long count_logged(const std::string& text) {
        const auto t = fakes_.view->texts();
        return std::count(t.begin(), t.end(), text);
    }
    bool running(const std::string& id = ROW_ID) {
        const BridgeSessionPtr s = app_->device_table().session(id);
        return s && s->running() && !s->stop_event_set();
    }
    // Starts the row and waits until its start result was applied (a health record or the
    // row's saved running flag).
    void start_and_settle() {
        app_->steps().orchestration().start_port(ROW_ID);
        ASSERT_TRUE(pump_until([&] {
            return !app_->device_table().maps().bridge_start_busy.contains(ROW_ID) &&
                   app_->steps().state()->msg_queue.size() == 0;
        }));
        pump_until([] { return false; }, 0.2);  // the status and result messages behind it
    }
    // Presets the device's bridge to another baud rate, as another tool would have left it.
    void preset_baud(wt32sim::WT32Sim& s, std::int64_t baud) {
        WT32Client c(s.host(), PASSWORD, 2.0);
        PortConfig row = default_port_config(1);
        row.baud = baud;
        c.login();
        c.set_bridge(row, true);
        c.wait_bridge_listening(3.0);
    }

    TempDir data_;
    TempDir folder_;
    EnvVar com_dir_{"PORTOLAN_COM_DIR", folder_.path().string()};
    std::string tool_ = find_setupc_nearby(PORTOLAN_BUILD_DIR);
    Fakes fakes_{data_.path()};
    std::shared_ptr<RecordingDevices> devices_ = std::make_shared<RecordingDevices>();
    std::unique_ptr<wt32sim::WT32Sim> sim_;
    std::vector<std::unique_ptr<wt32sim::WT32Sim>> more_sims_;
    double listen_wait_sec_ = BRIDGE_LISTEN_WAIT_SEC;
    std::shared_ptr<MultiPortApp> app_;
    std::size_t threads_before_ = 0;
    std::size_t fds_before_ = 0;
};

TEST_F(DeviceRig, AMatchingDeviceIsConfirmedOnceAndCarriesBytes) {
    auto& device = sim(test_host(21));
    app(test_host(21));
    start_and_settle();
    ASSERT_TRUE(running()) << ::testing::PrintToString(fakes_.view->texts());
    EXPECT_EQ(count_logged("[Стенд] Параметры WT32 подтверждены."), 1);
    EXPECT_TRUE(logged("[Стенд] Запуск моста COM20 -> " + test_host(21) + ":4001."));
    EXPECT_TRUE(logged("[Стенд] Bridge started: COM21 <-> " + test_host(21) + ":4001"));
    EXPECT_TRUE(device.posted_forms().empty());
    EXPECT_EQ(devices_->calls_of(test_host(21), 0),
              (std::vector<std::string>{"login", "bridge", "status"}));
    // The forced check after the start finds the own session on the device: online.
    ASSERT_TRUE(pump_until([&] { return health() && health()->online == true; }));
    EXPECT_EQ(health()->message,
              "WT32 на связи, IP " + test_host(21) + "; параметры RS485 подтверждены");
    EXPECT_TRUE(fakes_.config->saves.back()["ports"][0]["last_running"].get<bool>());

    UserPort user("COM20");
    ASSERT_TRUE(user.is_open());
    EXPECT_EQ(user.round_trip("ping\x01\xfe"), "ping\x01\xfe");
}

TEST_F(DeviceRig, ADifferentBaudIsWrittenWaitedForAndAccepted) {
    auto& device = sim(test_host(22));
    preset_baud(device, 19200);
    const std::size_t forms = device.posted_forms().size();
    app(test_host(22));
    start_and_settle();
    ASSERT_TRUE(running()) << ::testing::PrintToString(fakes_.view->texts());
    EXPECT_TRUE(
        logged("[Стенд] Параметры WT32 отличаются от настроек строки: Baud: WT32=19200, "
               "локально=9600. Применяю настройки строки."));
    EXPECT_FALSE(logged("[Стенд] Параметры WT32 подтверждены."));
    EXPECT_EQ(device.posted_forms().size(), forms + 1);
    EXPECT_EQ(device.last_settings()["baud"], "9600");
    EXPECT_EQ(devices_->calls_of(test_host(22), 0),
              (std::vector<std::string>{"login", "bridge", "write", "wait", "status"}));
}

TEST_F(DeviceRig, ADeviceThatIgnoresTheWriteFailsTheStart) {
    auto& device = sim(test_host(23));
    preset_baud(device, 19200);
    devices_->at(test_host(23))->ignore_write = true;
    app(test_host(23));
    start_and_settle();
    EXPECT_FALSE(running());
    ASSERT_TRUE(health());
    EXPECT_EQ(health()->message,
              "RuntimeError: WT32 не подтвердил параметры связи: Baud: WT32=19200, локально=9600");
    EXPECT_TRUE(health()->blocking);
    EXPECT_EQ(health()->state, "");
    EXPECT_FALSE(fakes_.config->saves.back()["ports"][0]["last_running"].get<bool>());
    // The failure's trace: the step, the row, the device, then the error.
    const auto t = fakes_.view->texts();
    const auto trace = std::find(t.begin(), t.end(), "[Стенд] Ход неудачного старта:");
    ASSERT_NE(trace, t.end());
    ASSERT_GE(t.end() - trace, 5);
    EXPECT_EQ(trace[1], "  шаг: подготовка WT32");
    EXPECT_EQ(trace[2], "  строка: Стенд (" + ROW_ID + ")");
    EXPECT_EQ(trace[3], "  WT32: " + test_host(23) + ":4001, COM COM21");
    EXPECT_EQ(trace[4], "  " + health()->message);
}

TEST_F(DeviceRig, ADeviceThatNeverListensTimesOutWithinTheGivenLimit) {
    sim(test_host(24), 60.0);  // after a write the bridge stays down for a minute
    listen_wait_sec_ = 1.0;
    app(test_host(24), 19200);
    const auto started = SteadyClock::now();
    start_and_settle();
    EXPECT_LT(SteadyClock::now() - started, std::chrono::seconds(6));
    ASSERT_TRUE(health());
    EXPECT_THAT(health()->message,
                ::testing::StartsWith("TimeoutError: WT32 RS485 COM не поднялся: "));
    EXPECT_FALSE(running());
}

TEST_F(DeviceRig, ABusyDeviceIsRefusedWithItsClientAndLeftUntouched) {
    auto& device = sim(test_host(25));
    device.set_other_client("127.0.0.99");
    app(test_host(25));
    start_and_settle();
    EXPECT_FALSE(running());
    ASSERT_TRUE(health());
    EXPECT_EQ(health()->message,
              "RuntimeError: Устройство занято: уже подключен клиент 127.0.0.99.");
    EXPECT_EQ(health()->state, BUSY_STATE_TEXT);
    EXPECT_TRUE(device.posted_forms().empty());
    // Checks of the idle row see the same client.
    app_->steps().orchestration().check_port_async(ROW_ID, true);
    ASSERT_TRUE(
        pump_until([&] { return !app_->device_table().maps().health_busy.contains(ROW_ID); }));
    EXPECT_EQ(health()->message,
              "RuntimeError: Устройство занято: уже подключен клиент 127.0.0.99.");
    EXPECT_EQ(health()->state, BUSY_STATE_TEXT);
}

TEST_F(DeviceRig, AReadMeetingA401LogsInOnceMoreWithTheRowsPassword) {
    auto& device = sim(test_host(26), 0.0);
    app(test_host(26));
    // The device restarts right after the check's log-in: the status read meets a 401.
    bool restarted = false;
    devices_->at(test_host(26))->after_login = [&device, &restarted] {
        if (!restarted) {
            restarted = true;
            device.power_cut();
        }
    };
    const int logins = device.login_count();
    app_->steps().orchestration().check_port_async(ROW_ID, true);
    ASSERT_TRUE(pump_until([&] { return health().has_value(); }));
    EXPECT_EQ(device.login_count(), logins + 2);
    EXPECT_THAT(health()->message, ::testing::Not(HasSubstr("401")));
    EXPECT_THAT(health()->message, ::testing::Not(HasSubstr("login")));
}

TEST_F(DeviceRig, AfterARebootTheCheckStopsTheSessionAndThePassStartsItAgain) {
    auto& device = sim(test_host(27));
    app(test_host(27));
    ASSERT_TRUE(run_until([&] { return running(); }, 10))
        << ::testing::PrintToString(fakes_.view->texts());
    UserPort user("COM20");
    ASSERT_TRUE(user.is_open());
    EXPECT_EQ(user.round_trip("before"), "before");
    ASSERT_TRUE(run_until([&] { return health() && health()->online == true; }, 10));

    device.power_cut();  // the connection stays half-open: only the device says it restarted
    ASSERT_TRUE(run_until(
        [&] {
            return health() && health()->message ==
                                   "RuntimeError: WT32 перезапущен; ожидается новое COM-соединение";
        },
        15))
        << ::testing::PrintToString(fakes_.view->texts());
    EXPECT_TRUE(health()->blocking);
    EXPECT_TRUE(logged("[Стенд] WT32 перезапущен: прежнее COM-соединение закрыто"));
    EXPECT_TRUE(logged("[Стенд] Bridge stopped"));

    ASSERT_TRUE(run_until([&] { return running(); }, 15));
    EXPECT_EQ(user.round_trip("after"), "after");

    // A reboot that closes the connection: the pump notices, the pass restarts the row.
    const auto generation = app_->device_table().session(ROW_ID)->snapshot().generation;
    device.reboot();
    ASSERT_TRUE(run_until(
        [&] {
            return running() &&
                   app_->device_table().session(ROW_ID)->snapshot().generation > generation;
        },
        15));
    EXPECT_EQ(user.round_trip("again"), "again");
}

TEST_F(DeviceRig, TheControllerAloneStartsEveryRowWhosePairExistsAndRefusesBusyDevices) {
    ASSERT_EQ(run_setupc(tool_, {"--silent", "install", "PortName=COM22", "PortName=COM23"}, 30)
                  .returncode,
              0);
    const std::string free_id(32, '1'), busy_id(32, '2'), unpaired_id(32, '3');
    sim(test_host(31));
    sim(test_host(32)).set_other_client("127.0.0.99");
    sim(test_host(33));
    app_of(Json::array({stored_row(free_id, "Свободный", test_host(31)),
                        stored_row(busy_id, "Занятый", test_host(32), "COM22", "COM23"),
                        stored_row(unpaired_id, "Без пары", test_host(33), "COM24", "COM25")}));
    ASSERT_TRUE(run_until(
        [&] {
            return running(free_id) && health(busy_id) && health(free_id) &&
                   health(free_id)->online == true &&
                   logged(
                       "[Без пары] Автозапуск пропущен: виртуальная COM-пара для COM24 не "
                       "найдена.");
        },
        10))
        << ::testing::PrintToString(fakes_.view->texts());
    EXPECT_FALSE(running(busy_id));
    EXPECT_EQ(health(busy_id)->state, BUSY_STATE_TEXT);
    EXPECT_FALSE(running(unpaired_id));
    UserPort user("COM20");
    EXPECT_EQ(user.round_trip("free"), "free");
}

// A config.json edited by hand with line settings that no line or device takes: each such row is
// named once in the log, shown as invalid and never started, automatically or by a Start press,
// and its device is never contacted; a save keeps the stored values; the port dialog refuses them
// and a fixed row is no longer invalid. A sound row beside them starts as usual.
TEST_F(DeviceRig, HostileLineSettingsInConfigJsonKeepTheRowStoppedAndTheFileAsItIs) {
    struct Case {
        const char* key;
        Json value;
        const char* rule;
    };
    const Case cases[] = {
        {"baud", -1, "Baud должен быть в диапазоне 1...4294967295."},
        {"baud", 0, "Baud должен быть в диапазоне 1...4294967295."},
        {"baud", 4294967296, "Baud должен быть в диапазоне 1...4294967295."},
        {"data_bits", 99, "Data bits должен быть в диапазоне 5...8."},
        {"data_bits", 0, "Data bits должен быть в диапазоне 5...8."},
        {"stop_bits", 0, "Stop bits должен быть 1 или 2."},
        {"stop_bits", 3, "Stop bits должен быть 1 или 2."},
        {"idle_timeout_sec", -1, "Idle timeout не может быть меньше 0."},
    };
    const std::string good_id(32, 'a');
    Json rows = Json::array({stored_row(good_id, "Исправный", test_host(100))});
    std::vector<std::string> ids;
    std::vector<std::string> lines;
    std::vector<wt32sim::WT32Sim*> devices;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string host = test_subnet() + std::to_string(i + 1);
        const std::string name = "Строка " + std::to_string(i + 1);
        ids.push_back(std::string(32, static_cast<char>('b' + i)));
        // Each row has its pair, so nothing but its settings holds it back.
        const std::string user = "COM" + std::to_string(30 + 2 * i);
        const std::string bridge = "COM" + std::to_string(31 + 2 * i);
        ASSERT_EQ(
            run_setupc(tool_, {"--silent", "install", "PortName=" + user, "PortName=" + bridge}, 30)
                .returncode,
            0);
        Json row = stored_row(ids.back(), name, host, user, bridge);
        row[c.key] = c.value;
        row["last_running"] = true;
        row["auto_start_bridge"] = true;
        row["auto_configure_wt32"] = true;
        rows.push_back(row);
        devices.push_back(&sim(host));
        lines.push_back("[" + name + "] Неверное значение " + c.key + " = " + c.value.dump() +
                        ": " + c.rule +
                        " Мост не запускается, пока значение не исправлено в настройках порта.");
    }
    sim(test_host(100));
    for (Json& row : rows) {
        row["web_password"] = PASSWORD;
    }
    const fs::path config = data_.path() / "config.json";
    std::ofstream(config) << Json{{"setupc_path", tool_}, {"ports", rows}}.dump(2);
    MultiPortApp& app = app_with(std::make_shared<FileConfigStorage>(config));

    // Past the first automatic pass and the first round of checks, with the sound row running.
    const auto begun = SteadyClock::now();
    ASSERT_TRUE(run_until(
        [&] {
            return running(good_id) &&
                   SteadyClock::now() - begun >=
                       std::chrono::milliseconds(Orchestration::HEALTH_FIRST_MS + 300);
        },
        15))
        << ::testing::PrintToString(fakes_.view->texts());
    const auto idle = [&](const std::string& id) {
        const RowMaps maps = app.device_table().maps();
        return !maps.bridge_start_busy.contains(id) && !maps.health_busy.contains(id) &&
               !running(id);
    };
    const auto untouched = [&](std::size_t i) {
        EXPECT_TRUE(idle(ids[i])) << lines[i];
        EXPECT_EQ(devices[i]->login_count(), 0) << lines[i];
        EXPECT_TRUE(devices[i]->posted_forms().empty()) << lines[i];
        EXPECT_FALSE(devices[i]->client_connected()) << lines[i];
        EXPECT_TRUE(devices_->calls_of(devices[i]->host(), 0).empty()) << lines[i];
    };
    for (std::size_t i = 0; i < ids.size(); ++i) {
        untouched(i);
        EXPECT_EQ(count_logged(lines[i]), 1);
        const auto shown = std::find_if(fakes_.view->table.begin(), fakes_.view->table.end(),
                                        [&](const TableRow& r) { return r.id == ids[i]; });
        ASSERT_NE(shown, fakes_.view->table.end());
        EXPECT_EQ(shown->values[7], INVALID_SETTINGS_STATE_TEXT);
        EXPECT_EQ(shown->tag, RowTag::offline);
    }

    // A Start press on all of them: one box naming every row, a log line each, nothing started;
    // a start asked for otherwise (after a pair was made, after an edit) is refused alike.
    fakes_.view->selected = ids;
    const std::size_t boxes = fakes_.view->boxes.size();
    app.start_selected_ports();
    ASSERT_EQ(fakes_.view->boxes.size(), boxes + 1);
    EXPECT_EQ(fakes_.view->boxes.back().kind, "warning");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_THAT(fakes_.view->boxes.back().text, HasSubstr(lines[i]));
        app.steps().orchestration().start_port(ids[i]);
        EXPECT_EQ(count_logged(lines[i]), 3);
        untouched(i);
    }

    // A save writes every stored value back as it was read (only the running flag follows the
    // row, which does not run).
    app.steps().save_config();
    Json saved;
    std::ifstream(config) >> saved;
    ASSERT_EQ(saved["ports"].size(), rows.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(saved["ports"][i + 1]["id"], ids[i]);
        EXPECT_EQ(saved["ports"][i + 1][cases[i].key], cases[i].value) << lines[i];
    }

    // The port dialog refuses the row as loaded, with the rule's text.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const PortConfig row = *app.device_table().find(ids[i]);
        PortDialogComState state;
        state.original_user_com = row.user_com;
        state.original_bridge_com = row.bridge_com;
        const PortDialogCheck check = check_port_dialog_fields(row.to_json(), state);
        EXPECT_FALSE(check.result);
        EXPECT_EQ(check.error, cases[i].rule);
    }

    // Fixed in the dialog, the row is no longer invalid.
    PortConfig fixed = *app.device_table().find(ids[0]);
    fixed.baud = 9600;
    fakes_.view->selected = {ids[0]};
    fakes_.view->dialog_answers.push_back(
        check_port_dialog_fields(fixed.to_json(), PortDialogComState{}).result);
    ASSERT_TRUE(fakes_.view->dialog_answers.back());
    app.edit_selected_port();
    EXPECT_EQ(app.device_table().find(ids[0])->baud, 9600);
    const auto shown = std::find_if(fakes_.view->table.begin(), fakes_.view->table.end(),
                                    [&](const TableRow& r) { return r.id == ids[0]; });
    ASSERT_NE(shown, fakes_.view->table.end());
    EXPECT_NE(shown->values[7], INVALID_SETTINGS_STATE_TEXT);
}

TEST_F(DeviceRig, ADeviceThatNeverAnswersFailsTheCheckAfterItsTimeOut) {
    auto& device = sim(test_host(28));
    app(test_host(28));
    device.set_silent(true);
    const auto started = SteadyClock::now();
    app_->steps().orchestration().check_port_async(ROW_ID, true);
    ASSERT_TRUE(pump_until([&] { return health().has_value(); }, 15));
    const auto took = SteadyClock::now() - started;
    EXPECT_EQ(health()->message, "TimeoutError: timed out");
    EXPECT_FALSE(health()->blocking);
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::seconds(8));
}

}  // namespace
}  // namespace portolan::testing
