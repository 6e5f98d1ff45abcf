// The device client against the simulated device, and the simulator's own behaviour.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "device/bridge_rules.h"
#include "device/wt32_client.h"
#include "tests/device/error_of.h"
#include "tests/support/test_host.h"
#include "tools/wt32sim/wt32_sim.h"

namespace portolan {
namespace {

using test::error_of;
using wt32sim::LineMode;
using wt32sim::SimOptions;
using wt32sim::WT32Sim;

SimOptions sim_options(const std::string& host) {
    SimOptions o;
    o.host = host;
    o.http_port = 0;
    o.bridge_port = 0;
    o.password = "secret";
    // The start-flow test depends on this delay: right after a settings write it expects the
    // bridge not to be listening yet. The two-second waits elsewhere are far longer than it.
    o.apply_delay_sec = 0.1;
    return o;
}

// A row with 8 data bits and the given other line and bridge settings.
PortConfig row_of(std::int64_t baud, const char* parity, std::int64_t stop_bits, int tcp_port,
                  std::int64_t idle_timeout_sec) {
    PortConfig row;
    row.baud = baud;
    row.data_bits = 8;
    row.parity = parity;
    row.stop_bits = stop_bits;
    row.tcp_port = tcp_port;
    row.idle_timeout_sec = idle_timeout_sec;
    return row;
}

// The password repeats the one in sim_options(), so the two have to change together. The HTTP port
// is read back from the simulator because the options give it as 0.
WT32Client client_for(const WT32Sim& sim, double timeout = 1.0) {
    return WT32Client(sim.host(), "secret", timeout, sim.http_port());
}

// The one-second receive timeout keeps a test from hanging when an expected answer does not come.
net::TcpSocket connect_bridge(const WT32Sim& sim) {
    auto sock = net::TcpSocket::connect(sim.host(), sim.bridge_port(), 1.0);
    sock.set_timeout(1.0);
    return sock;
}

// Loops because TCP may hand over one message in pieces. Each request is capped at what is still
// missing, so for 300 bytes it asks for at most 256 and then 44, and later bytes stay in the
// socket for the next call. A result shorter than asked means that the peer closed the connection;
// a timeout leaves as an exception instead.
std::string receive(net::TcpSocket& sock, std::size_t size) {
    std::string out;
    char buf[256];
    while (out.size() < size) {
        const auto n = sock.recv_some(buf, std::min(sizeof buf, size - out.size()));
        if (n == 0) {
            break;
        }
        out.append(buf, n);
    }
    return out;
}

// The condition may run many times, so it must be harmless to repeat. The last check after the
// deadline counts a change that came during the final sleep.
template <typename F>
bool eventually(F&& condition, double seconds = 2.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

TEST(WT32Sim, StartFlowWritesSettingsAndBridgesBytes) {
    WT32Sim sim(sim_options(testing::test_host(10)));
    ASSERT_TRUE(sim.wait_listening(2.0));
    WT32Client client = client_for(sim);
    EXPECT_EQ(client.get_bridge() == Json(), false);  // 401, then log-in, then the answer
    EXPECT_EQ(sim.login_count(), 1);
    const Json device = client.get_status();
    EXPECT_EQ(device["boot_id"], sim.boot_id());
    EXPECT_EQ(device["ip"], testing::test_host(10));

    const PortConfig row = row_of(19200, "E", 2, sim.bridge_port(), 60);
    Json status = client.get_bridge();
    EXPECT_EQ(bridge_status_mode_problem(status), "");
    EXPECT_EQ(bridge_busy_problem(status), "");
    EXPECT_FALSE(bridge_config_mismatches(status, row).empty());
    client.set_bridge(row, true);
    EXPECT_EQ(sim.last_settings()["baud"], "19200");
    EXPECT_EQ(sim.last_settings()["gateway_parity"], "0");       // the device's own value is kept
    // This read has to fall within the 0.1 seconds of apply_delay_sec, so it comes straight after
    // the write.
    EXPECT_FALSE(client.get_bridge()["listening"].get<bool>());  // applying takes a moment
    status = client.wait_bridge_listening(2.0);
    EXPECT_TRUE(bridge_config_mismatches(status, row).empty());
    EXPECT_TRUE(bridge_runtime_mismatches(status).empty());

    net::TcpSocket bridge = connect_bridge(sim);
    // The length is given because the data holds a zero byte: four letters and two binary bytes
    // make 6, where a C string would end after "ping".
    bridge.send_all("ping\x00\xff", 6);
    EXPECT_EQ(receive(bridge, 6), std::string("ping\x00\xff", 6));
    ASSERT_TRUE(eventually([&] { return sim.client_connected(); }));
    EXPECT_EQ(bridge_busy_problem(client.get_bridge()),
              "Устройство занято: уже подключен клиент 127.0.0.1.");

    net::TcpSocket second = connect_bridge(sim);  // one client at a time
    // An empty result means that the connection was closed without a byte. A second client merely
    // left waiting would make receive() throw a timeout.
    EXPECT_EQ(receive(second, 1), "");

    client.set_bridge(row, false);  // drops the client, the bridge stays on
    EXPECT_EQ(sim.disconnect_count(), 1);
    EXPECT_EQ(receive(bridge, 1), "");
    EXPECT_TRUE(client.get_bridge()["enabled"].get<bool>());
}

TEST(WT32Sim, FaultsOnCommand) {
    WT32Sim sim(sim_options(testing::test_host(11)));
    WT32Client client = client_for(sim, 0.3);
    client.login();

    sim.set_chunked(true);
    EXPECT_EQ(client.get_status()["boot_id"], sim.boot_id());
    sim.set_chunked(false);

    // The answer is held for 0.5 seconds against the client's 0.3, so the request runs out of
    // time. Each fault is switched off again before the next one is tried.
    sim.set_slow(0.5);
    EXPECT_EQ(error_of([&] { client.get_status(); }), "TimeoutError: timed out");
    sim.set_slow(0);

    sim.set_silent(true);
    EXPECT_EQ(error_of([&] { client.get_bridge(); }), "TimeoutError: timed out");
    sim.set_silent(false);

    const std::string old_boot = sim.boot_id();
    sim.reboot();
    EXPECT_NE(sim.boot_id(), old_boot);
    EXPECT_EQ(client.get_status()["boot_id"], sim.boot_id());  // the old cookie is gone
    // One log-in is the explicit call at the top, the other the client's own after the reboot made
    // its cookie useless.
    EXPECT_EQ(sim.login_count(), 2);

    sim.set_mode("modbus_gateway");
    EXPECT_EQ(bridge_status_mode_problem(client.get_bridge()),
              "WT32 сейчас в режиме 'modbus_gateway'; выберите 'Прозрачный COM' в web-интерфейсе.");
    EXPECT_FALSE(sim.wait_listening(0.2));

    // The mode is still modbus_gateway here, yet the busy check gives its own text: it judges the
    // client and leaves the mode to the other function.
    sim.set_other_client("127.0.3.99");
    EXPECT_EQ(bridge_busy_problem(client.get_bridge()),
              "Устройство занято: уже подключен клиент 127.0.3.99.");

    sim.set_refuse_login(true);
    EXPECT_EQ(error_of([&] { client.login(); }),
              "RuntimeError: WT32 login failed: HTTP 403: Login refused");
    // The text command undoes what set_refuse_login() did. The refusal must be off before the next
    // client tries, since its wrong password is to be the reason for the 403.
    EXPECT_EQ(sim.command("refuse-login off"), "ok");
    EXPECT_EQ(sim.command("frobnicate"), "error: unknown command frobnicate");
    WT32Client wrong(sim.host(), "nope", 0.3, sim.http_port());
    EXPECT_EQ(error_of([&] { wrong.login(); }),
              "RuntimeError: WT32 login failed: HTTP 403: Wrong password");
}

TEST(WT32Sim, LegacyFirmwareTakesTheOlderForm) {
    SimOptions options = sim_options(testing::test_host(12));
    options.legacy_firmware = true;
    options.bridge_enabled = false;
    WT32Sim sim(options);
    WT32Client client = client_for(sim);
    client.login();
    EXPECT_EQ(bridge_status_mode_problem(client.get_bridge()),
              "Прозрачный RS485 COM выключен на WT32; включите этот режим в web-интерфейсе.");
    const PortConfig row = row_of(9600, "N", 1, sim.bridge_port(), 300);
    DeviceClient& api = client;  // as the orchestration holds it
    api.set_bridge(row, true);
    // On this firmware a single set_bridge() call posts two forms.
    EXPECT_EQ(sim.posted_forms().size(), 2u);
    EXPECT_EQ(sim.last_settings()["enabled"], "1");
    EXPECT_EQ(bridge_status_mode_problem(api.wait_bridge_listening(2.0)), "");

    api.set_bridge(row, false);  // no disconnect path: the bridge is switched off
    EXPECT_EQ(sim.posted_forms().back(), "enabled=0");
    EXPECT_FALSE(api.get_bridge()["enabled"].get<bool>());
}

// Takes the bytes without the checksum and lets with_crc() add its two, so six values give a frame
// of 8 bytes.
std::string frame(std::initializer_list<int> bytes) {
    std::string pdu;
    for (int b : bytes) {
        pdu += static_cast<char>(b);
    }
    return wt32sim::with_crc(pdu);
}

TEST(WT32Sim, ModbusSlaveAnswersItsUnitOnly) {
    SimOptions options = sim_options(testing::test_host(13));
    options.line = LineMode::modbus;
    options.unit = 5;
    WT32Sim sim(options);
    ASSERT_TRUE(sim.wait_listening(2.0));
    net::TcpSocket bridge = connect_bridge(sim);

    // Function 3 asks unit 5 for two registers from address 2. The answer has the unit, the
    // function, a byte count of 4, the values 0x0102 and 0x0103 and the checksum, 9 bytes in all.
    const std::string read = frame({5, 3, 0, 2, 0, 2});
    bridge.send_all(read.data(), read.size());
    EXPECT_EQ(receive(bridge, 9), frame({5, 3, 4, 0x01, 0x02, 0x01, 0x03}));

    // Function 6 writes 0x1234 to register 4, and its normal answer repeats the request.
    const std::string write = frame({5, 6, 0, 4, 0x12, 0x34});
    bridge.send_all(write.data(), 3);  // split frames are joined
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bridge.send_all(write.data() + 3, write.size() - 3);
    EXPECT_EQ(receive(bridge, 8), write);
    EXPECT_EQ(sim.holding_register(4), 0x1234);

    // Register 40 is one the simulator does not have. The answer sets the high bit of the
    // function, 3 becoming 0x83, and gives exception code 2.
    const std::string bad_address = frame({5, 3, 0, 40, 0, 1});
    bridge.send_all(bad_address.data(), bad_address.size());
    EXPECT_EQ(receive(bridge, 5), frame({5, 0x83, 2}));

    std::string bad_crc = frame({5, 3, 0, 0, 0, 1});
    bad_crc.back() ^= 1;
    const std::string other_unit = frame({6, 3, 0, 0, 0, 1});
    bridge.send_all(bad_crc.data(), bad_crc.size());
    bridge.send_all(other_unit.data(), other_unit.size());
    // Silence is the right outcome for both frames, so the wait lasts the full timeout and is
    // shortened. A timeout, not an empty result, also shows that the connection stayed open.
    bridge.set_timeout(0.2);
    EXPECT_EQ(error_of([&] { receive(bridge, 1); }), "TimeoutError: timed out");
}

}  // namespace
}  // namespace portolan
