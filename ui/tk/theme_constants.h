// Names and colours of the light theme that the windows share.
#pragma once

namespace portolan {

// UI_THEME names the light theme of our themed widget layer.
inline constexpr char UI_THEME[] = "portolan-light";
inline constexpr char TABLE_STYLE[] = "Portolan.Treeview";
inline constexpr char TABLE_HEADER_BACKGROUND[] = "#e9ecef";
inline constexpr char TABLE_HEADER_ACTIVE_BACKGROUND[] = "#dee2e6";
inline constexpr char TABLE_HEADER_FOREGROUND[] = "#212529";
inline constexpr char PORT_GROUP_BOOTSTYLE[] = "primary";
inline constexpr char PORT_HINT_BOOTSTYLE[] = "info";

}  // namespace portolan
