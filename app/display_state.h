// How a device row is shown: its connection class (the table's row tag and colours), the text of
// the Status column and a one-line explanation, from the row's `enabled` flag, its bridge
// session's snapshot and its last health record. A pure function; the table refresh calls it for
// every row, so a row's colour and Status text always come from the same rules.
#pragma once

#include <optional>
#include <string>

#include "app/records.h"

namespace portolan {

enum class RowTag { online, offline, unknown, disabled };

// The tag's name as the table knows it: "online", "offline", "unknown", "disabled".
const char* row_tag_name(RowTag tag);

struct RowTagColors {
    const char* foreground;
    const char* background;
};
RowTagColors row_tag_colors(RowTag tag);

struct ConnectionDisplayState {
    RowTag tag = RowTag::offline;
    std::string state;
    std::string message;
    bool operator==(const ConnectionDisplayState&) const = default;
};

// `snap` is none when the row has no session object, `health` none when nothing is known yet.
// A health record made for another session generation than the snapshot's is ignored.
ConnectionDisplayState connection_display_state(bool enabled,
                                                const std::optional<BridgeSnapshot>& snap = {},
                                                const std::optional<HealthRecord>& health = {});

}  // namespace portolan
