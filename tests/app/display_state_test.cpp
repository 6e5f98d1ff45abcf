/*
 * Checks how a row's enabled flag, its optional bridge snapshot and its optional health record are
 * reduced to one tag, title and detail text. Small builders make plain inputs, the tests change
 * single fields of them, and a table passes each combination to connection_display_state. Where
 * two inputs of a row disagree, the expected value tells which one wins. The health record's
 * generation, check time and byte count decide whether it still applies to the snapshot beside it.
 */
#include "app/display_state.h"

#include <gtest/gtest.h>

namespace portolan {
namespace {

// Generation 1 is the one failed_check records, so the two match unless a case passes another
// number.
BridgeSnapshot active(std::int64_t generation = 1) {
    BridgeSnapshot snap;
    snap.running = true;
    snap.active = true;
    snap.generation = generation;
    return snap;
}

// Leaves generation, check time and byte baseline unset. A record without a generation applies to
// whatever session is present, as the case with active(9) shows.
HealthRecord record(std::optional<bool> online, bool blocking, std::string message = "M",
                    std::string state = "") {
    HealthRecord health;
    health.online = online;
    health.blocking = blocking;
    health.message = std::move(message);
    health.state = std::move(state);
    return health;
}

// A negative result that does not block: it holds only until the session receives something after
// time 100.0 or counts more than 40 bytes.
HealthRecord failed_check(std::string message = "M") {
    HealthRecord health = record(false, false, std::move(message));
    health.checked_at = 100.0;
    health.tcp_rx_baseline = 40;
    health.generation = std::optional<std::int64_t>(1);
    return health;
}

TEST(DisplayState, Precedence) {
    using S = ConnectionDisplayState;
    const S off{RowTag::offline, "Отключено", ""};
    const S online{RowTag::online, "Подключено", "Мост активен"};
    BridgeSnapshot failed = active();
    failed.last_error = "E";
    BridgeSnapshot stopping = active();
    stopping.active = false;
    HealthRecord old_generation = record(false, true);
    old_generation.generation = std::optional<std::int64_t>(3);
    // The generation is an optional inside an optional. Left unset, it matches any session; set to
    // an empty inner value, it says the check ran without a session and so applies only when there
    // is no snapshot.
    HealthRecord no_session_check = record(false, true);
    no_session_check.generation = std::optional<std::int64_t>();
    // Time and byte count equal those of failed_check exactly. Equal values are not new data, so
    // the row stays at "Проверка связи".
    BridgeSnapshot quiet_now = active();
    quiet_now.last_tcp_rx_at = 100.0;
    quiet_now.tcp_rx = 40;
    // This snapshot and the next each move one value past the check, 100.5 over 100.0 or 41 over
    // 40, to show that either alone is enough to overrule it.
    BridgeSnapshot newer_data = quiet_now;
    newer_data.last_tcp_rx_at = 100.5;
    BridgeSnapshot more_bytes = quiet_now;
    more_bytes.tcp_rx = 41;
    // With no baseline the 41 bytes have nothing to be compared with, so the count cannot overrule
    // the check.
    HealthRecord no_baseline = failed_check();
    no_baseline.tcp_rx_baseline.reset();

    struct Case {
        const char* what;
        bool enabled;
        std::optional<BridgeSnapshot> snap;
        std::optional<HealthRecord> health;
        S expected;
    };
    // Disabled beats a healthy active session, and a session error beats a blocking record. A
    // record's own state text replaces the title while its message stays as the detail. A positive
    // record does not turn a stopping or missing session online; it only supplies the detail.
    const std::vector<Case> cases = {
        {"nothing known", true, {}, {}, off},
        {"disabled",
         false,
         active(),
         record(true, false),
         {RowTag::disabled, "Отключено", "Порт отключен в настройках"}},
        {"busy",
         true,
         active(),
         record(false, true, "M", "Устройство занято"),
         {RowTag::offline, "Устройство занято", "M"}},
        {"session error first",
         true,
         failed,
         record(false, true),
         {RowTag::offline, "Отключено", "E"}},
        {"blocking, no state",
         true,
         active(),
         record(false, true),
         {RowTag::offline, "Отключено", "M"}},
        {"other generation", true, active(4), old_generation, online},
        {"no generation in snapshot", true, {}, old_generation, off},
        {"no-session record with a session", true, active(), no_session_check, online},
        {"no-session record without one",
         true,
         {},
         no_session_check,
         {RowTag::offline, "Отключено", "M"}},
        {"record without generation",
         true,
         active(9),
         record(false, true),
         {RowTag::offline, "Отключено", "M"}},
        {"failed check, no new data",
         true,
         quiet_now,
         failed_check(),
         {RowTag::unknown, "Проверка связи", "M"}},
        {"failed check, empty message",
         true,
         quiet_now,
         failed_check(""),
         {RowTag::unknown, "Проверка связи", "Ожидается подтверждение TCP-связи"}},
        {"newer data", true, newer_data, failed_check(), online},
        {"more bytes", true, more_bytes, failed_check(), online},
        {"more bytes but no baseline",
         true,
         more_bytes,
         no_baseline,
         {RowTag::unknown, "Проверка связи", "M"}},
        {"online unknown", true, active(), record(std::nullopt, false), online},
        {"online record, stopping",
         true,
         stopping,
         record(true, false),
         {RowTag::offline, "Отключено", "M"}},
        {"stopping",
         true,
         stopping,
         {},
         {RowTag::offline, "Отключено", "Мост запущен, но TCP-связь не активна"}},
        {"online record, no session",
         true,
         {},
         record(true, false),
         {RowTag::offline, "Отключено", "M"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(connection_display_state(c.enabled, c.snap, c.health), c.expected) << c.what;
    }
    // A default-built snapshot gives the same bare offline result as having no snapshot.
    EXPECT_EQ(connection_display_state(true, BridgeSnapshot{}, {}), off);
}

TEST(DisplayState, TagNamesAndColours) {
    EXPECT_STREQ(row_tag_name(RowTag::unknown), "unknown");
    EXPECT_STREQ(row_tag_colors(RowTag::online).foreground, "#146c43");
    EXPECT_STREQ(row_tag_colors(RowTag::disabled).background, "#f1f3f5");
}

}  // namespace
}  // namespace portolan
