// The window fonts: the Windows families the layouts were drawn for mapped to installed families
// that carry Cyrillic (fonts-dejavu-core, fonts-dejavu-extra), so every machine draws the same
// window.
#pragma once

namespace portolan {

// In place of "Segoe UI".
inline constexpr char UI_FONT_FAMILY[] = "DejaVu Sans";
// The device table's face: DejaVu Sans runs wider than the Windows face its fixed column widths
// were drawn for, so its condensed cut keeps texts such as "COM-пара не создана" whole.
inline constexpr char TABLE_FONT_FAMILY[] = "DejaVu Sans Condensed";
// In place of "Consolas".
inline constexpr char MONO_FONT_FAMILY[] = "DejaVu Sans Mono";

}  // namespace portolan
