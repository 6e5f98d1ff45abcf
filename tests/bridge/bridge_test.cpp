#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sched.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "bridge_fixture.h"
#include "core/errors.h"
#include "platform/sched/cpu_rotation.h"

namespace portolan {
namespace {

using test::BridgeFixture;
using test::Bytes;
using Counter = BridgeTestAccess::Counter;

using BridgeSession = BridgeFixture;

TEST_F(BridgeSession, FreshSnapshot) {
    const BridgeSnapshot s = snap();
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.tcp_rx + s.tcp_tx + s.com_rx + s.com_tx, 0);
    EXPECT_EQ(s.uptime, 0);
    EXPECT_FALSE(s.active);
    EXPECT_EQ(s.last_error, "");
    EXPECT_EQ(s.generation, 0);
    EXPECT_EQ(s.device_boot_id, "");
    EXPECT_FALSE(s.peer_confirmed);
    EXPECT_EQ(s.last_tcp_rx_at, 0.0);
}

// Every byte value crosses both ways intact while both directions run at once, every byte is
// counted once on each side, and notices stay throttled under load.
TEST_F(BridgeSession, BytesBothWaysIntactAndCounted) {
    net::TcpSocket conn = start_session(Json{{"boot_id", 17}, {"device_id", "X"}});
    ASSERT_TRUE(conn.valid());
    EXPECT_EQ(rec.lines(),
              std::vector<std::string>{"Bridge started: COM21 <-> " + test::kDeviceHost + ":" +
                                       std::to_string(device.port())});
    BridgeSnapshot s = snap();
    EXPECT_TRUE(s.running);
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.generation, 1);
    EXPECT_EQ(s.device_boot_id, "17");

    const auto t0 = std::chrono::steady_clock::now();
    const int notices_before = rec.status_count();
    const Bytes up = test::all_byte_values(800);    // COM -> TCP, 204800 bytes
    const Bytes down = test::all_byte_values(600);  // TCP -> COM, 153600 bytes
    std::thread user([&] { pty.write_all(up); });
    std::thread dev([&] { conn.send_all(down.data(), down.size()); });
    Bytes got_up = test::read_exact(conn, up.size(), 20.0);
    Bytes got_down = pty.read_exact(down.size(), 20.0);
    user.join();
    dev.join();
    EXPECT_TRUE(got_up == up);
    EXPECT_TRUE(got_down == down);

    ASSERT_TRUE(test::wait_until([&] {
        const BridgeSnapshot x = snap();
        return x.tcp_tx == static_cast<std::int64_t>(up.size()) &&
               x.com_tx == static_cast<std::int64_t>(down.size());
    }));
    s = snap();
    EXPECT_EQ(s.com_rx, static_cast<std::int64_t>(up.size()));
    EXPECT_EQ(s.tcp_rx, static_cast<std::int64_t>(down.size()));
    EXPECT_GT(s.last_tcp_rx_at, 0.0);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LE(rec.status_count() - notices_before, 2 + static_cast<int>(elapsed / 0.1) + 1);

    // A stop keeps the last session's counters and error; uptime falls back to 0.
    EXPECT_EQ(bridge->stop(), 2);
    s = snap();
    EXPECT_FALSE(s.running);
    EXPECT_FALSE(s.active);
    EXPECT_EQ(s.uptime, 0);
    EXPECT_EQ(s.com_rx, static_cast<std::int64_t>(up.size()));
    EXPECT_EQ(s.last_error, "");
    EXPECT_EQ(rec.lines().back(), "Bridge stopped");
    // The device sees the connection end.
    std::uint8_t b;
    EXPECT_EQ(conn.recv_some(&b, 1), 0u);
}

// A new start counts its own bytes: nothing carries over from the session before it.
TEST_F(BridgeSession, RestartedSessionCountsFromZero) {
    const auto move_both_ways = [this](net::TcpSocket& conn, const Bytes& up, const Bytes& down) {
        pty.write_all(up);
        EXPECT_TRUE(test::read_exact(conn, up.size()) == up);
        conn.send_all(down.data(), down.size());
        EXPECT_TRUE(pty.read_exact(down.size()) == down);
        // Each direction counts tcp_tx or com_tx last.
        return test::wait_until([&] {
            const BridgeSnapshot s = snap();
            return s.tcp_tx == static_cast<std::int64_t>(up.size()) &&
                   s.com_tx == static_cast<std::int64_t>(down.size());
        });
    };
    {
        net::TcpSocket conn = start_session();
        ASSERT_TRUE(move_both_ways(conn, test::all_byte_values(3), test::all_byte_values(2)));
        bridge->stop();
        ASSERT_EQ(snap().com_rx, 3 * 256);
    }
    net::TcpSocket conn = start_session();
    BridgeSnapshot s = snap();
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.tcp_rx, 0);
    EXPECT_EQ(s.tcp_tx, 0);
    EXPECT_EQ(s.com_rx, 0);
    EXPECT_EQ(s.com_tx, 0);
    EXPECT_EQ(s.last_tcp_rx_at, 0.0);
    ASSERT_TRUE(move_both_ways(conn, Bytes{1, 2, 3, 4, 5}, Bytes{6, 7}));
    s = snap();
    EXPECT_EQ(s.com_rx, 5);
    EXPECT_EQ(s.tcp_rx, 2);
}

TEST_F(BridgeSession, StartEntryTestsAndGenerations) {
    // A stop of a session that never ran: a new generation, a notice, no log line.
    EXPECT_EQ(bridge->stop(), 1);
    EXPECT_EQ(bridge->stop(), 2);
    EXPECT_TRUE(rec.lines().empty());
    EXPECT_EQ(rec.status_count(), 2);

    Event cancel;
    cancel.set();
    EXPECT_FALSE(bridge->start(row(), Json(), &cancel));
    EXPECT_EQ(snap().generation, 2);

    net::TcpSocket conn = start_session();
    EXPECT_EQ(snap().generation, 3);
    const auto lines = rec.lines().size();
    const int notices = rec.status_count();
    // On an active session: true at once, nothing changes, even with other settings.
    PortConfig other = row();
    other.host = "127.0.2.99";
    EXPECT_TRUE(bridge->start(other));
    EXPECT_FALSE(bridge->start(row(), Json(), &cancel));
    EXPECT_EQ(snap().generation, 3);
    EXPECT_TRUE(snap().active);
    EXPECT_EQ(rec.lines().size(), lines);
    EXPECT_EQ(rec.status_count(), notices);
    EXPECT_FALSE(device.accept(0.1).has_value());

    // Stale stop: refused, nothing changes.
    EXPECT_EQ(bridge->stop(2), std::nullopt);
    EXPECT_TRUE(snap().active);
    EXPECT_EQ(bridge->stop(3), 4);
    EXPECT_EQ(bridge->stop(3), std::nullopt);
}

TEST_F(BridgeSession, StartFailures) {
    // No COM port: the port's error, a new generation, nothing held, no connection attempted.
    PortConfig missing = row();
    missing.bridge_com = "COM99";
    try {
        bridge->start(missing);
        FAIL() << "start without a COM port succeeded";
    } catch (const FileNotFoundError& e) {
        EXPECT_EQ(
            format_exception(e).rfind("FileNotFoundError: [Errno 2] Не удалось открыть COM99", 0),
            0u);
    }
    BridgeSnapshot s = snap();
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.generation, 1);
    EXPECT_FALSE(bridge->stop_event_set());
    EXPECT_EQ(s.last_error, "");
    EXPECT_FALSE(device.accept(0.1).has_value());
    EXPECT_TRUE(rec.lines().empty());

    // Connection refused: the COM port opened before is closed again.
    int dead_port = 0;
    {
        net::TcpListener gone(test::kDeviceHost, 0);
        dead_port = gone.port();
    }
    EXPECT_THROW(bridge->start(row(dead_port)), ConnectionRefusedError);
    EXPECT_EQ(snap().generation, 2);
    EXPECT_FALSE(snap().running);
    WinSerial probe("COM21", 9600, 8, "N", 1);
    EXPECT_NO_THROW(probe.open());
    probe.close();

    // The orchestration records the failure and stops; a later start works.
    bridge->set_last_error("ConnectionRefusedError: [Errno 111] Connection refused");
    EXPECT_EQ(bridge->stop(), 3);
    EXPECT_EQ(snap().last_error, "ConnectionRefusedError: [Errno 111] Connection refused");
    net::TcpSocket conn = start_session();
    EXPECT_TRUE(snap().active);
    EXPECT_EQ(snap().last_error, "");
}

// A cancel that lands while the connect is under way: both handles closed, the new stop event
// set, false returned, nothing logged.
TEST_F(BridgeSession, StartCancelledDuringConnect) {
    Event cancel;
    std::int64_t generation_while_connecting = -1;
    bridge = make_bridge(system_clock(), [&](const std::string& host, int port, double timeout) {
        net::TcpSocket conn = net::TcpSocket::connect(host, port, timeout);
        generation_while_connecting = snap().generation;
        cancel.set();  // the start request is withdrawn while the handshake completes
        return conn;
    });
    EXPECT_FALSE(bridge->start(row(), Json(), &cancel));
    EXPECT_EQ(generation_while_connecting, 1);
    const BridgeSnapshot s = snap();
    EXPECT_FALSE(s.running);
    EXPECT_FALSE(s.active);
    EXPECT_EQ(s.generation, 1);
    EXPECT_TRUE(bridge->stop_event_set());
    EXPECT_TRUE(rec.lines().empty());
    EXPECT_EQ(rec.status_count(), 0);
    auto conn = device.accept(2.0);
    ASSERT_TRUE(conn.has_value());
    EXPECT_EQ(test::read_exact(*conn, 1, 2.0).size(), 0u);  // closed by the cancelled start
    WinSerial probe("COM21", 9600, 8, "N", 1);
    EXPECT_NO_THROW(probe.open());
    probe.close();

    // The next start with the request in force opens a session as usual.
    cancel.clear();
    bridge = make_bridge();
    net::TcpSocket again = start_session();
    EXPECT_TRUE(snap().active);
}

// The device ends the connection: the first failure is kept, the session stays running but not
// active, and the next start stops it first (two generations).
TEST_F(BridgeSession, DeviceClosedConnection) {
    net::TcpSocket conn = start_session();
    conn.close();
    ASSERT_TRUE(wait_failed());
    const std::string text = "TCP -> COM stopped: ConnectionError: TCP-соединение закрыто WT32";
    BridgeSnapshot s = snap();
    EXPECT_EQ(s.last_error, text);
    EXPECT_TRUE(s.running);
    EXPECT_FALSE(s.active);
    // The failure path logs after it has closed the handles.
    EXPECT_TRUE(test::wait_until([&] { return rec.has_line(text); }));
    // The other pump's wake-up error is not recorded.
    ASSERT_TRUE(test::wait_until([&] { return BridgeTestAccess::pumps_done(*bridge); }));
    EXPECT_EQ(rec.lines().size(), 2u);

    ASSERT_TRUE(bridge->start(row()));
    auto again = device.accept(5.0);
    ASSERT_TRUE(again.has_value());
    const auto lines = rec.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "Bridge stopped");
    EXPECT_EQ(lines[3].rfind("Bridge started: ", 0), 0u);
    s = snap();
    EXPECT_EQ(s.generation, 3);
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.last_error, "");
}

TEST_F(BridgeSession, DeviceResetsConnection) {
    net::TcpSocket conn = start_session();
    const linger hard{1, 0};
    ::setsockopt(conn.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    conn.close();
    ASSERT_TRUE(wait_failed());
    EXPECT_EQ(snap().last_error,
              "TCP -> COM stopped: ConnectionResetError: [Errno 104] Connection reset by peer");
}

// The device ends the connection while the user's program writes and the COM -> TCP pump waits in
// its send. Both pumps fail: after a reset either may be first; after the device closes its
// sending side the TCP -> COM pump is, and the shutdown that follows wakes the other from its send
// with an error of its own. Only the first failure is the session's error and only it is logged.
TEST_F(BridgeSession, DeviceEndsConnectionWhileUserWrites) {
    struct Ending {
        const char* name;
        std::function<void(net::TcpSocket&)> end;
        std::string first;  // "": either pump's
    };
    const std::vector<Ending> endings = {
        {"reset",
         [](net::TcpSocket& conn) {
             const linger hard{1, 0};
             ::setsockopt(conn.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
             conn.close();
         },
         ""},
        {"sending side closed", [](net::TcpSocket& conn) { ::shutdown(conn.fd(), SHUT_WR); },
         "TCP -> COM stopped: ConnectionError: TCP-соединение закрыто WT32"},
    };
    ::fcntl(pty.master_fd(), F_SETFL, ::fcntl(pty.master_fd(), F_GETFL) | O_NONBLOCK);
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        const std::size_t lines_before = rec.lines().size();
        net::TcpSocket conn = start_session();
        std::atomic<bool> writing{true};
        std::thread user([&] {
            const Bytes chunk(4096, 0x42);
            while (writing) {
                pollfd p{pty.master_fd(), POLLOUT, 0};
                if (::poll(&p, 1, 50) > 0) {
                    (void)::write(pty.master_fd(), chunk.data(), chunk.size());
                }
            }
        });
        // The device reads nothing: once the connection is full, a chunk read from the COM port
        // waits in the send, counted read and not yet sent, for a moment without change. (Should
        // the send time out first, its failure is the first one and the checks below still hold.)
        BridgeSnapshot held{};
        test::wait_until(
            [&] {
                const BridgeSnapshot s = snap();
                const bool same = s.com_rx == held.com_rx && s.tcp_tx == held.tcp_tx;
                held = s;
                return (same && s.com_rx > s.tcp_tx) || !s.last_error.empty();
            },
            20.0);
        const bool failed_before = !snap().last_error.empty();
        ending.end(conn);
        const bool failed = wait_failed();
        const bool ended = test::wait_until([&] { return BridgeTestAccess::pumps_done(*bridge); });
        writing = false;
        user.join();
        ASSERT_TRUE(failed);
        ASSERT_TRUE(ended);

        const std::string error = snap().last_error;
        EXPECT_TRUE(error.starts_with("TCP -> COM stopped: ") ||
                    error.starts_with("COM -> TCP stopped: "))
            << error;
        if (!failed_before && !ending.first.empty()) {
            EXPECT_EQ(error, ending.first);
        }
        const auto lines = rec.lines();
        ASSERT_EQ(lines.size(), lines_before + 2);
        EXPECT_EQ(lines.back(), error);
        EXPECT_FALSE(snap().active);
        bridge->stop();
    }
}

// The device stops reading: a chunk that cannot go within the time limit ends the session.
TEST_F(BridgeSession, DeviceStopsReading) {
    net::TcpSocket conn = start_session();
    std::atomic<bool> flooding{true};
    ::fcntl(pty.master_fd(), F_SETFL, ::fcntl(pty.master_fd(), F_GETFL) | O_NONBLOCK);
    std::thread user([&] {
        const Bytes chunk(4096, 0x42);
        while (flooding) {
            pollfd p{pty.master_fd(), POLLOUT, 0};
            if (::poll(&p, 1, 50) > 0) {
                (void)::write(pty.master_fd(), chunk.data(), chunk.size());
            }
        }
    });
    const bool failed = wait_failed(30.0);
    flooding = false;
    user.join();
    ASSERT_TRUE(failed);
    EXPECT_EQ(snap().last_error, "COM -> TCP stopped: TimeoutError: timed out");
    const BridgeSnapshot s = snap();
    EXPECT_GT(s.com_rx, s.tcp_tx);  // the chunk in flight was counted read, never sent
}

// The user's side stops reading: the short COM write is counted and ends the session.
TEST_F(BridgeSession, ShortComWrite) {
    net::TcpSocket conn = start_session();
    std::thread dev([&] {
        const Bytes data(1 << 20, 0x33);
        try {
            conn.send_all(data.data(), data.size(),
                          std::chrono::steady_clock::now() + std::chrono::seconds(15));
        } catch (const std::exception&) {
        }
    });
    const bool failed = wait_failed(15.0);
    conn.shutdown_both();
    dev.join();
    ASSERT_TRUE(failed);
    const BridgeSnapshot s = snap();
    // "... Неполная COM-запись: <written> из <asked> байт; сеанс закрыт"
    const std::string head = "TCP -> COM stopped: OSError: Неполная COM-запись: ";
    const std::string tail = " байт; сеанс закрыт";
    ASSERT_EQ(s.last_error.rfind(head, 0), 0u) << s.last_error;
    ASSERT_GT(s.last_error.size(), head.size() + tail.size());
    ASSERT_EQ(s.last_error.substr(s.last_error.size() - tail.size()), tail);
    const std::string counts =
        s.last_error.substr(head.size(), s.last_error.size() - head.size() - tail.size());
    const std::size_t sep = counts.find(" из ");
    ASSERT_NE(sep, std::string::npos) << s.last_error;
    const std::int64_t written = std::stoll(counts.substr(0, sep));
    const std::int64_t asked = std::stoll(counts.substr(sep + std::string(" из ").size()));
    EXPECT_LT(written, asked);
    EXPECT_EQ(s.tcp_rx - s.com_tx, asked - written);
}

// Counts and failures of another generation never touch the current session.
TEST_F(BridgeSession, StaleGenerationIsIgnored) {
    net::TcpSocket conn = start_session();
    const std::int64_t gen = snap().generation;
    BridgeTestAccess::add(*bridge, Counter::tcp_rx, 5, gen - 1);
    EXPECT_EQ(snap().tcp_rx, 0);
    EXPECT_EQ(snap().last_tcp_rx_at, 0.0);
    BridgeTestAccess::add(*bridge, Counter::tcp_rx, 0, gen);
    EXPECT_EQ(snap().last_tcp_rx_at, 0.0);
    BridgeTestAccess::add(*bridge, Counter::com_tx, 7, std::nullopt);
    EXPECT_EQ(snap().com_tx, 7);

    auto old_event = std::make_shared<Event>();
    BridgeTestAccess::fail_session(*bridge, "old", old_event, gen - 1);
    EXPECT_FALSE(old_event->is_set());
    EXPECT_TRUE(snap().active);
    EXPECT_EQ(snap().last_error, "");
    EXPECT_FALSE(rec.has_line("old"));

    // A pump of the session in use still works after all that.
    pty.write_all(Bytes{1, 2, 3});
    EXPECT_EQ(test::read_exact(conn, 3), (Bytes{1, 2, 3}));
}

// Unforced notices pass once per interval; forced ones always pass and restart it.
TEST_F(BridgeSession, StatusNoticesThrottledUnlessForced) {
    const auto clock = std::make_shared<ManualClock>(1000.0);
    bridge = make_bridge(clock);
    const auto notify = [&](bool force = false) {
        BridgeTestAccess::notify_status(*bridge, force);
    };
    notify();
    notify();
    EXPECT_EQ(rec.status_count(), 1);  // the same instant: held back
    clock->set(1000.05);
    notify();
    EXPECT_EQ(rec.status_count(), 1);
    clock->set(1000.1);
    notify();
    EXPECT_EQ(rec.status_count(), 2);  // the interval has passed
    clock->set(1000.15);
    notify(true);
    EXPECT_EQ(rec.status_count(), 3);  // forced: passes however soon
    clock->set(1000.2);
    notify();
    EXPECT_EQ(rec.status_count(), 3);  // the forced notice restarted the interval
    clock->set(1000.25);
    notify();
    EXPECT_EQ(rec.status_count(), 4);

    // A counter update gives an unforced notice, also for an empty receive, which leaves the
    // last receive time alone. An idle session's pumps count nothing, so only these move.
    net::TcpSocket conn = start_session();
    const int started = rec.status_count();
    const std::int64_t gen = snap().generation;
    BridgeTestAccess::add(*bridge, Counter::tcp_rx, 0, gen);
    EXPECT_EQ(rec.status_count(), started);  // the start's forced notice was just now
    clock->advance(0.1);
    BridgeTestAccess::add(*bridge, Counter::tcp_rx, 0, gen);
    EXPECT_EQ(rec.status_count(), started + 1);
    EXPECT_EQ(snap().last_tcp_rx_at, 0.0);
    clock->advance(0.01);
    BridgeTestAccess::add(*bridge, Counter::tcp_rx, 3, gen);
    EXPECT_EQ(rec.status_count(), started + 1);
    EXPECT_EQ(snap().tcp_rx, 3);
    EXPECT_EQ(snap().last_tcp_rx_at, clock->now());
}

// Uptime and the last receive time are read from the session's clock.
TEST_F(BridgeSession, TimesComeFromTheSessionClock) {
    const auto clock = std::make_shared<ManualClock>(500.0);
    bridge = make_bridge(clock);
    net::TcpSocket conn = start_session();
    EXPECT_EQ(snap().uptime, 0);
    clock->advance(2.9);
    EXPECT_EQ(snap().uptime, 2);  // whole seconds, the fraction cut off
    const double sent_at = clock->now();
    const std::uint8_t byte = 0x5A;
    conn.send_all(&byte, 1);
    EXPECT_EQ(pty.read_exact(1), (Bytes{byte}));
    ASSERT_TRUE(test::wait_until([&] { return snap().tcp_rx == 1; }));
    EXPECT_EQ(snap().last_tcp_rx_at, sent_at);
    bridge->stop();
    clock->advance(10.0);
    EXPECT_EQ(snap().uptime, 0);
    EXPECT_EQ(snap().last_tcp_rx_at, sent_at);  // a stop keeps the last session's times
}

// An idle session stops at once: the pumps wake from their waits, no error, one closing notice
// each; and no descriptor or thread outlives a session, also a failed one.
TEST_F(BridgeSession, StopsPromptlyAndLeavesNothingBehind) {
    {
        // Warm-up: runtimes (a sanitizer, for one) may add a thread of their own on first use.
        net::TcpSocket conn = start_session();
        bridge->stop();
    }
    const std::size_t fds = test::open_fd_count();
    const std::size_t threads = test::thread_count();
    for (int round = 0; round < 3; ++round) {
        net::TcpSocket conn = start_session();
        ASSERT_EQ(test::thread_count(), threads + 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const int notices = rec.status_count();
        const auto t0 = std::chrono::steady_clock::now();
        bridge->stop();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
        EXPECT_EQ(rec.status_count(), notices + 3);  // two pumps and the stop
        EXPECT_EQ(snap().last_error, "");
    }
    {
        net::TcpSocket conn = start_session();
        conn.close();
        ASSERT_TRUE(wait_failed());
        bridge->stop();
    }
    PortConfig missing = row();
    missing.bridge_com = "COM98";
    EXPECT_THROW(bridge->start(missing), FileNotFoundError);
    EXPECT_THROW(bridge->start(row(1)), OSError);
    EXPECT_EQ(test::open_fd_count(), fds);
    EXPECT_EQ(test::thread_count(), threads);
}

std::vector<int> cpus_in(const cpu_set_t& set) {
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cpus.push_back(cpu);
        }
    }
    return cpus;
}

// The processors each running pump thread may use, by thread name.
std::multimap<std::string, std::vector<int>> pump_processors() {
    std::multimap<std::string, std::vector<int>> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(entry.path() / "comm"), name);
        if (name != "serial_to_tcp" && name != "tcp_to_serial") {
            continue;
        }
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(std::stoi(entry.path().filename()), sizeof set, &set) != 0) {
            continue;  // the thread ended meanwhile
        }
        out.emplace(name, cpus_in(set));
    }
    return out;
}

// Both pumps of a session run on the processor it was given, and bytes still flow; a session
// given none leaves its pumps free.
TEST_F(BridgeSession, PumpsShareTheProcessorTheyAreGiven) {
    cpu_set_t own;
    ASSERT_EQ(::sched_getaffinity(0, sizeof own, &own), 0);
    const std::vector<int> allowed = cpus_in(own);
    if (allowed.size() < 2) {
        GTEST_SKIP() << "one processor: there is no placement to check";
    }
    const int given = allowed.back();
    bridge = PortolanBridge::create([this](const std::string& line) { rec.log(line); },
                                    [this] { rec.status(); }, system_clock(), {}, given);
    net::TcpSocket conn = start_session();
    ASSERT_TRUE(conn.valid());
    const auto placed = pump_processors();
    ASSERT_EQ(placed.size(), 2u);
    for (const auto& [name, cpus] : placed) {
        EXPECT_EQ(cpus, std::vector<int>{given}) << name;
    }
    pty.write_all(Bytes{1, 2, 3});
    EXPECT_TRUE(test::read_exact(conn, 3, 5.0) == (Bytes{1, 2, 3}));
    conn.send_all("\x04\x05", 2);
    EXPECT_TRUE(pty.read_exact(2, 5.0) == (Bytes{4, 5}));
    bridge->stop();

    bridge = make_bridge();
    conn = start_session();
    for (const auto& [name, cpus] : pump_processors()) {
        EXPECT_EQ(cpus, allowed) << name;
    }
}

TEST(CpuRotation, TurnsThroughTheProcessorsAndStaysOutOfTheWayWithOne) {
    platform::CpuRotation two({2, 5});
    EXPECT_EQ(two.next(), 2);
    EXPECT_EQ(two.next(), 5);
    EXPECT_EQ(two.next(), 2);
    platform::CpuRotation three({2, 5, 7}, 1);
    EXPECT_EQ(three.next(), 5);
    EXPECT_EQ(three.next(), 7);
    EXPECT_EQ(three.next(), 2);
    platform::CpuRotation one({3});
    EXPECT_EQ(one.next(), std::nullopt);
    platform::CpuRotation unknown(std::vector<int>{});
    EXPECT_EQ(unknown.next(), std::nullopt);
    // The process's own rotation begins where its maker runs, so programs side by side spread.
    cpu_set_t own;
    ASSERT_EQ(::sched_getaffinity(0, sizeof own, &own), 0);
    if (cpus_in(own).size() >= 2) {
        bool settled = false;
        for (int attempt = 0; attempt < 100 && !settled; ++attempt) {
            const int before = ::sched_getcpu();
            platform::CpuRotation mine;
            const auto first = mine.next();
            settled = before == ::sched_getcpu();  // not moved meanwhile
            if (settled) {
                EXPECT_EQ(first, before);
            }
        }
        EXPECT_TRUE(settled);
    }
    // A processor out of any range is refused, not bound.
    EXPECT_FALSE(platform::bind_to_cpu(::pthread_self(), -1));
    EXPECT_FALSE(platform::bind_to_cpu(::pthread_self(), CPU_SETSIZE));
}

}  // namespace
}  // namespace portolan
