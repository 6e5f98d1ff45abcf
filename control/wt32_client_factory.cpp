// Adapter from the controller's device-client interface onto WT32Client; once WT32Client
// implements DeviceClient itself, create() can return it directly.
#include "control/real_services.h"
#include "device/wt32_client.h"

namespace portolan {

namespace {

// Forwards each call unchanged, with no state beyond the client, so whatever WT32Client returns or
// throws reaches the controller as it is.
class Wt32DeviceClient final : public DeviceClient {
  public:
    Wt32DeviceClient(const std::string& host, const std::string& password, double timeout)
        : client_(host, password, timeout) {}
    void login() override { client_.login(); }
    Json get_status() override { return client_.get_status(); }
    Json get_bridge() override { return client_.get_bridge(); }
    std::string disconnect_bridge_clients() override { return client_.disconnect_bridge_clients(); }
    // This limit is passed with the call and is separate from the timeout given at construction.
    Json wait_bridge_listening(double timeout_sec) override {
        return client_.wait_bridge_listening(timeout_sec);
    }
    std::string set_bridge(const PortConfig& cfg, bool enabled) override {
        return client_.set_bridge(cfg, enabled);
    }

  private:
    WT32Client client_;
};

}  // namespace

// Returns a new adapter with its own client on each call, owned by the caller. login() is not
// called here; that step is left to the caller.
DeviceClientPtr Wt32ClientFactory::create(const std::string& host, const std::string& password,
                                          double timeout) {
    return std::make_unique<Wt32DeviceClient>(host, password, timeout);
}

}  // namespace portolan
