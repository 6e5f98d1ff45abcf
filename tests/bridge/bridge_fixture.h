// A session wired to a pseudo-terminal (COM21's user side) and a loopback listener (the device).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/port_record.h"
#include "bridge/portolan_bridge.h"
#include "test_support.h"

namespace portolan::test {

class BridgeFixture : public ::testing::Test {
  protected:
    Pty pty{"COM21"};
    net::TcpListener device{kDeviceHost, 0};
    Recorder rec;
    std::shared_ptr<PortolanBridge> bridge = PortolanBridge::create(
        [this](const std::string& line) { rec.log(line); }, [this] { rec.status(); });

    void TearDown() override { bridge->stop(); }

    BridgeTarget target(int port = 0) const {
        return BridgeTarget{
            "COM21", 115200, 8, "N", 1, kDeviceHost, port != 0 ? port : device.port()};
    }

    // The row record as the orchestration passes it.
    PortConfig row() const {
        const BridgeTarget t = target();
        PortConfig cfg;
        cfg.bridge_com = t.bridge_com;
        cfg.baud = t.baud;
        cfg.data_bits = t.data_bits;
        cfg.parity = t.parity;
        cfg.stop_bits = t.stop_bits;
        cfg.host = t.host;
        cfg.tcp_port = t.tcp_port;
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
