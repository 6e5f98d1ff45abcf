/*
 * Drives a live bridge session with device status answers and checks which of them end it. Each
 * test starts a session, takes its generation from a snapshot and passes that number along with
 * the answer; the observe calls return true only when the answer stopped the session. An answer
 * counts only for the current generation of an active session, and a stop moves the generation on,
 * so the same report cannot act twice.
 */
#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "core/errors.h"

namespace portolan {
namespace {

using test::BridgeFixture;

constexpr const char* kRebooted = "WT32 перезапущен: прежнее COM-соединение закрыто";
constexpr const char* kPeerClosed = "WT32 закрыл COM-сеанс: ожидается новое соединение";

using DeviceEvidence = BridgeFixture;

TEST_F(DeviceEvidence, BootAndDeviceIdentity) {
    struct Case {
        const char* name;
        Json at_start;
        Json answer;
        bool stops;
    };
    // An id that is absent at the start, or absent, empty or null in the answer, proves nothing.
    // Otherwise the values are compared as case-sensitive text: 17 matches "17", but "a" differs
    // from "A". A changed device_id stops the session even with an equal boot_id.
    const Case cases[] = {
        {"new boot id", {{"boot_id", "A"}}, {{"boot_id", "B"}}, true},
        {"boot id missing", {{"boot_id", "A"}}, Json::object(), false},
        {"boot id empty", {{"boot_id", "A"}}, {{"boot_id", ""}}, false},
        {"boot id null", {{"boot_id", "A"}}, {{"boot_id", nullptr}}, false},
        {"none at start", Json::object(), {{"boot_id", "B"}}, false},
        {"no status at start", Json(), {{"boot_id", "B"}}, false},
        {"other device",
         {{"boot_id", "A"}, {"device_id", "X"}},
         {{"boot_id", "A"}, {"device_id", "Y"}},
         true},
        {"same number as text", {{"boot_id", 17}}, {{"boot_id", "17"}}, false},
        {"same number", {{"boot_id", 17}}, {{"boot_id", 17}}, false},
        {"case counts", {{"boot_id", "a"}}, {{"boot_id", "A"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net::TcpSocket conn = start_session(c.at_start);
        const std::int64_t gen = snap().generation;
        // Evidence for the previous generation is never taken.
        EXPECT_FALSE(bridge->observe_device_boot(c.answer, gen - 1));
        EXPECT_TRUE(snap().active);
        EXPECT_EQ(bridge->observe_device_boot(c.answer, gen), c.stops);
        const BridgeSnapshot s = snap();
        if (c.stops) {
            EXPECT_FALSE(s.running);
            EXPECT_EQ(s.generation, gen + 1);
            EXPECT_EQ(s.last_error, kRebooted);
            const auto lines = rec.lines();
            ASSERT_GE(lines.size(), 2u);
            // The reason is logged before the closing notice, so it is the last line but one.
            EXPECT_EQ(lines[lines.size() - 2], kRebooted);
            EXPECT_EQ(lines.back(), "Bridge stopped");
            // Asked again with the generation it named: nothing more happens.
            EXPECT_FALSE(bridge->observe_device_boot(c.answer, gen));
        } else {
            EXPECT_TRUE(s.active);
            EXPECT_EQ(s.generation, gen);
            // The session survived this answer, so it is ended here before the next case starts
            // its own.
            bridge->stop();
        }
    }
}

TEST_F(DeviceEvidence, PeerConnection) {
    net::TcpSocket conn = start_session();
    std::int64_t gen = snap().generation;
    // Not yet registered by the device: no evidence.
    EXPECT_FALSE(bridge->observe_device_peer({{"client_connected", false}}, gen));
    EXPECT_FALSE(snap().peer_confirmed);
    // A client report for another generation is not taken either.
    EXPECT_FALSE(bridge->observe_device_peer({{"client_connected", true}}, gen - 1));
    EXPECT_FALSE(snap().peer_confirmed);
    // False here means the session goes on; the effect of the report shows in peer_confirmed.
    EXPECT_FALSE(bridge->observe_device_peer({{"client_connected", true}}, gen));
    EXPECT_TRUE(snap().peer_confirmed);
    EXPECT_FALSE(bridge->observe_device_peer({{"enabled", true}}, gen));  // older firmware
    EXPECT_THROW(bridge->observe_device_peer(Json("text"), gen), RuntimeError);
    EXPECT_TRUE(snap().active);
    // A numeric 0 counts as not connected. It ends the session only because the peer was confirmed
    // earlier; the same news before that was ignored.
    EXPECT_TRUE(bridge->observe_device_peer({{"client_connected", 0}}, gen));
    BridgeSnapshot s = snap();
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.generation, gen + 1);
    EXPECT_EQ(s.last_error, kPeerClosed);
    EXPECT_FALSE(bridge->observe_device_peer({{"client_connected", false}}, gen));

    // A new session must be confirmed afresh.
    auto conn2 = start_session();
    gen = snap().generation;
    EXPECT_FALSE(snap().peer_confirmed);
    EXPECT_FALSE(bridge->observe_device_peer({{"client_connected", false}}, gen));
    EXPECT_TRUE(snap().active);
}

// A session whose pump failed is no longer active: the checks leave it and its error alone.
TEST_F(DeviceEvidence, FailedSessionKeepsItsPumpError) {
    net::TcpSocket conn = start_session({{"boot_id", "A"}});
    const std::int64_t gen = snap().generation;
    EXPECT_FALSE(bridge->observe_device_peer({{"client_connected", true}}, gen));
    // Closing this end of the connection makes the pump fail, which sets the error compared below.
    conn.close();
    ASSERT_TRUE(wait_failed());
    const std::string pump_error = snap().last_error;
    EXPECT_FALSE(bridge->observe_device_boot({{"boot_id", "B"}}, gen));
    EXPECT_FALSE(bridge->observe_device_peer({{"client_connected", false}}, gen));
    EXPECT_EQ(snap().last_error, pump_error);
    // A failed session is inactive yet still running until it is stopped, so running alone does
    // not show that data flows.
    EXPECT_TRUE(snap().running);
}

}  // namespace
}  // namespace portolan
