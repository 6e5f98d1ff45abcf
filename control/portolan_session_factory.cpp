// Adapter from the controller's session interface onto PortolanBridge. It forwards every call to
// one shared session object; once PortolanBridge implements BridgeSession itself, create() can
// hand that object out directly and the wrapper goes.
#include "bridge/portolan_bridge.h"
#include "control/real_services.h"

namespace portolan {

namespace {

class PortolanBridgeSession final : public BridgeSession {
  public:
    explicit PortolanBridgeSession(std::shared_ptr<PortolanBridge> bridge)
        : bridge_(std::move(bridge)) {}
    bool start(const PortConfig& cfg, const Json& device_status,
               const Event* cancel_event) override {
        return bridge_->start(cfg, device_status, cancel_event);
    }
    std::optional<std::int64_t> stop(std::optional<std::int64_t> expected_generation) override {
        return bridge_->stop(expected_generation);
    }
    bool observe_device_boot(const Json& status, std::int64_t expected_generation) override {
        return bridge_->observe_device_boot(status, expected_generation);
    }
    bool observe_device_peer(const Json& status, std::int64_t expected_generation) override {
        return bridge_->observe_device_peer(status, expected_generation);
    }
    BridgeSnapshot snapshot() const override { return bridge_->snapshot(); }
    bool running() const override { return bridge_->running(); }
    bool stop_event_set() const override { return bridge_->stop_event_set(); }
    void set_last_error(const std::string& text) override { bridge_->set_last_error(text); }
    void log(const std::string& text) const override { bridge_->log(text); }

  private:
    std::shared_ptr<PortolanBridge> bridge_;
};

}  // namespace

BridgeSessionPtr PortolanSessionFactory::create(LogCallback log_cb, StatusCallback status_cb) {
    return std::make_shared<PortolanBridgeSession>(PortolanBridge::create(
        std::move(log_cb), std::move(status_cb), system_clock(), {}, pump_cpus_.next()));
}

}  // namespace portolan
