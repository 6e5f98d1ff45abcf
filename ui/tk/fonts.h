// The window fonts: the Windows families the layouts were drawn for mapped to installed families
// that carry Cyrillic (fonts-dejavu-core), so every machine draws the same window.
#pragma once

namespace portolan {

// In place of "Segoe UI".
inline constexpr char UI_FONT_FAMILY[] = "DejaVu Sans";
// In place of "Consolas".
inline constexpr char MONO_FONT_FAMILY[] = "DejaVu Sans Mono";

}  // namespace portolan
