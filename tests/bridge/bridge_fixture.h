// A session wired to a pseudo-terminal (COM21's user side) and a loopback listener (the device).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/port_record.h"
#include "bridge/portolan_bridge.h"
#include "bridge_test_access.h"
#include "test_support.h"

namespace portolan::test {

class BridgeFixture : public ::testing::Test {
  protected:
    Pty pty{"COM21"};
    net::TcpListener device{kDeviceHost, 0};
    Recorder rec;
    std::shared_ptr<PortolanBridge> bridge = make_bridge();

    // A session whose callbacks go to `rec`; time and the connect step as given.
    std::shared_ptr<PortolanBridge> make_bridge(std::shared_ptr<const Clock> clock = system_clock(),
                                                PortolanBridge::Connector connector = {}) {
        return PortolanBridge::create([this](const std::string& line) { rec.log(line); },
                                      [this] { rec.status(); }, std::move(clock),
                                      std::move(connector));
    }

    void TearDown() override { bridge->stop(); }

    // The row record as the orchestration passes it: COM21 to the device listener (or `port`).
    PortConfig row(int port = 0) const {
        PortConfig cfg;
        cfg.bridge_com = "COM21";
        cfg.baud = 115200;
        cfg.data_bits = 8;
        cfg.parity = "N";
        cfg.stop_bits = 1;
        cfg.host = kDeviceHost;
        cfg.tcp_port = port != 0 ? port : device.port();
        return cfg;
    }

    // Starts the session from the row and returns the device's end of its connection.
    net::TcpSocket start_session(const Json& device_status = Json()) {
        EXPECT_TRUE(bridge->start(row(), device_status));
        auto conn = device.accept(5.0);
        EXPECT_TRUE(conn.has_value());
        return conn ? std::move(*conn) : net::TcpSocket();
    }

    BridgeSnapshot snap() const { return bridge->snapshot(); }

    bool wait_failed(double timeout_sec = 10.0) const {
        return wait_until([this] { return !snap().last_error.empty(); }, timeout_sec);
    }
};

}  // namespace portolan::test
