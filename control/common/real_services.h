// The program's implementations of the controller's services (the Tk view and the Tk scheduler
// live with the window itself).
#pragma once

#include <filesystem>
#include <memory>

#include "app/config_store.h"
#include "bridge/portolan_bridge.h"
#include "control/common/com_environment.h"
#include "control/common/config_storage.h"
#include "control/common/device_client_factory.h"
#include "control/common/session_factory.h"
#include "control/common/worker_launcher.h"
#include "device/wt32_client.h"
#include "platform/sched/cpu_rotation.h"

namespace portolan {

// Detached threads that nobody joins. Every job starts at once on a thread of its own: a waiting
// thread of an earlier job when one is free, else a new one, so no job ever waits behind another
// (a check of an unreachable device takes seconds). A thread that finished its job waits up to
// IDLE_WORKER_KEEP_SEC for the next one: the health checks of a hundred rows would otherwise make
// and end dozens of threads a second. The thread that became idle last takes the next job and is
// woken alone, so a few threads do the steady work and the rest of a burst's threads end. A job's
// escaping failure is written to standard error and does not end its thread.
class ThreadWorkerLauncher final : public WorkerLauncher {
  public:
    static constexpr double IDLE_WORKER_KEEP_SEC = 300.0;
    static constexpr std::size_t MAX_IDLE_WORKERS = 128;
    static constexpr const char* WORKER_THREAD_NAME = "worker";

    ThreadWorkerLauncher();
    // Waiting threads end; running jobs finish on their threads, which then end.
    ~ThreadWorkerLauncher() override;
    ThreadWorkerLauncher(const ThreadWorkerLauncher&) = delete;
    ThreadWorkerLauncher& operator=(const ThreadWorkerLauncher&) = delete;

    void launch(const std::string& name, std::function<void()> job) override;
    // Threads waiting for a job right now.
    std::size_t idle_workers() const;

    struct Pool;

  private:
    std::shared_ptr<Pool> pool_;
};

// PortolanBridge sessions. Each new session's pumps get the next processor in turn, so rows spread
// over every processor: the turn is state shared by all the sessions one program makes, so it
// lives here, where they are made, and the controller and its test doubles never see processors.
class PortolanSessionFactory final : public SessionFactory {
  public:
    BridgeSessionPtr create(LogCallback log_cb, StatusCallback status_cb) override {
        return PortolanBridge::create(std::move(log_cb), std::move(status_cb), system_clock(), {},
                                      pump_cpus_.next());
    }

  private:
    platform::CpuRotation pump_cpus_;
};

// WT32Client objects.
class Wt32ClientFactory final : public DeviceClientFactory {
  public:
    DeviceClientPtr create(const std::string& host, const std::string& password,
                           double timeout) override {
        return std::make_unique<WT32Client>(host, password, timeout);
    }
};

// The comports/ functions.
class SystemComEnvironment final : public ComEnvironment {
  public:
    ComPortDetails list_com_port_details() override;
    std::vector<std::string> list_com_ports() override;
    std::string find_setupc_nearby() override;
    bool path_exists(const std::string& path) override;
    Com0comPortInfo query_com0com_port_info(const std::string& setupc_path) override;
    SetupcRunResult run_setupc(const std::string& setupc_path, const std::vector<std::string>& args,
                               int timeout) override;
};

// config.json through app/config_store.
class FileConfigStorage final : public ConfigStorage {
  public:
    // The program's config.json (init_paths() must have run).
    FileConfigStorage() = default;
    // Any other file (tests, a temporary folder).
    explicit FileConfigStorage(std::filesystem::path path) : store_(std::move(path)) {}
    ConfigLoad load() override;
    void save(const Json& document) override;

  private:
    ConfigStore store_;
};

}  // namespace portolan
