/*
 * Turns a row's enabled flag, session snapshot and health record into one display state, and maps
 * row tags to names and colours. Health made for another session is discarded first; then a chain
 * of checks runs in priority order, and the first match decides. Nothing is stored between calls.
 */
#include "app/display_state.h"

namespace portolan {

const char* row_tag_name(RowTag tag) {
    switch (tag) {
        case RowTag::online:
            return "online";
        case RowTag::offline:
            return "offline";
        case RowTag::unknown:
            return "unknown";
        case RowTag::disabled:
            return "disabled";
    }
    // Reached only by a value outside the four enumerators, which is then named like offline;
    // row_tag_colors falls back the same way.
    return "offline";
}

RowTagColors row_tag_colors(RowTag tag) {
    switch (tag) {
        case RowTag::online:
            return {"#146c43", "#eaf7ef"};
        case RowTag::offline:
            return {"#b02a37", "#fdecee"};
        case RowTag::unknown:
            return {"#212529", "#ffffff"};
        case RowTag::disabled:
            return {"#686d71", "#f1f3f5"};
    }
    return {"#b02a37", "#fdecee"};
}

ConnectionDisplayState connection_display_state(bool enabled,
                                                const std::optional<BridgeSnapshot>& snap_in,
                                                const std::optional<HealthRecord>& health_in) {
    static const char* const OFF = "Отключено";
    const BridgeSnapshot snap = snap_in.value_or(BridgeSnapshot{});

    HealthRecord health = health_in.value_or(HealthRecord{});
    if (health.generation) {
        // A record of another session generation no longer counts; one made without a session
        // (generation none) counts only while there is none.
        const std::optional<std::int64_t>& made_for = *health.generation;
        // The generation is a nested optional: an unset outer one skips this check, so such a
        // record counts for any session. Made for 3 while the snapshot has 4, a record is dropped.
        const bool same = snap_in ? made_for.has_value() && *made_for == snap_in->generation
                                  : !made_for.has_value();
        if (!same) {
            health = HealthRecord{};
        }
    }
    const bool not_online = health.online == false;  // present and false

    if (!enabled) {
        return {RowTag::disabled, OFF, "Порт отключен в настройках"};
    }
    // A blocking failure with its own state text outranks the session's last error; without that
    // text it is considered only after the error.
    if (not_online && health.blocking && !health.state.empty()) {
        return {RowTag::offline, health.state, health.message};
    }
    if (!snap.last_error.empty()) {
        return {RowTag::offline, OFF, snap.last_error};
    }
    if (not_online && health.blocking) {
        return {RowTag::offline, OFF, health.message};
    }
    if (snap.active) {
        const double checked_at = health.checked_at.value_or(0.0);
        // Traffic newer than the failed check overrides it: checked at 100 with data received at
        // 105, or a baseline of 500 bytes with the counter now at 512.
        const bool fresh_data = snap.last_tcp_rx_at > checked_at ||
                                (health.tcp_rx_baseline && snap.tcp_rx > *health.tcp_rx_baseline);
        if (not_online && !fresh_data) {
            return {RowTag::unknown, "Проверка связи",
                    health.message.empty() ? "Ожидается подтверждение TCP-связи" : health.message};
        }
        return {RowTag::online, "Подключено", "Мост активен"};
    }
    if (snap.running) {
        return {RowTag::offline, OFF,
                health.message.empty() ? "Мост запущен, но TCP-связь не активна" : health.message};
    }
    return {RowTag::offline, OFF, health.message};
}

}  // namespace portolan
