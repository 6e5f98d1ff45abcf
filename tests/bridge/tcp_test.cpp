#include "platform/net/tcp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/errors.h"
#include "test_support.h"

namespace portolan::net {
namespace {

TEST(TcpSocket, TimeLimitsAndErrors) {
    TcpListener listener(test::kDeviceHost, 0);
    TcpSocket client = TcpSocket::connect(test::kDeviceHost, listener.port(), 2.0);
    auto server = listener.accept(2.0);
    ASSERT_TRUE(server.has_value());

    // The receive time limit: TimeoutError without a code, so a pump can tell it from a
    // connection that timed out underneath.
    client.set_timeout(0.05);
    std::uint8_t b;
    try {
        client.recv_some(&b, 1);
        FAIL();
    } catch (const TimeoutError& e) {
        EXPECT_FALSE(e.code().has_value());
        EXPECT_EQ(format_exception(e), "TimeoutError: timed out");
    }

    // A whole send that cannot go within its deadline.
    std::vector<std::uint8_t> big(64 << 20);
    EXPECT_THROW(client.send_all(big.data(), big.size(),
                                 std::chrono::steady_clock::now() + std::chrono::milliseconds(100)),
                 TimeoutError);

    // Shutdown from another thread wakes a blocked receive with end of stream.
    TcpSocket idle = TcpSocket::connect(test::kDeviceHost, listener.port(), 2.0);
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        idle.shutdown_both();
    });
    EXPECT_EQ(idle.recv_some(&b, 1), 0u);
    waker.join();

    // Writing to a reset connection raises an error instead of a signal.
    server->close();
    client.set_timeout(0);
    EXPECT_THROW(
        {
            for (int i = 0; i < 100; ++i) {
                client.send_all(big.data(), 1024);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        },
        ConnectionError);
}

TEST(TcpSocket, ConnectRefusedAndListenerShutdown) {
    int port = 0;
    {
        TcpListener gone(test::kDeviceHost, 0);
        port = gone.port();
    }
    try {
        TcpSocket::connect(test::kDeviceHost, port, 2.0);
        FAIL();
    } catch (const ConnectionRefusedError& e) {
        EXPECT_EQ(format_exception(e), "ConnectionRefusedError: [Errno 111] Connection refused");
    }

    TcpListener listener(test::kDeviceHost, 0);
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        listener.shutdown();
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(listener.accept(5.0).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    waker.join();
}

}  // namespace
}  // namespace portolan::net
