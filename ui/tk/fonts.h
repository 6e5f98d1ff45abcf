// The window fonts: the Windows families the layouts were drawn for mapped to installed families
// that carry Cyrillic (fonts-dejavu-core, fonts-dejavu-extra), so every machine draws the same
// window; and the named fonts every widget, style and measurement of the windows names.
#pragma once

#include <string>

#include "ui/tk/interp.h"

namespace portolan {

// In place of "Segoe UI".
inline constexpr char UI_FONT_FAMILY[] = "DejaVu Sans";
// The device table's face: DejaVu Sans runs wider than the Windows face its fixed column widths
// were drawn for, so its condensed cut keeps texts such as "COM-пара не создана" whole.
inline constexpr char TABLE_FONT_FAMILY[] = "DejaVu Sans Condensed";
// In place of "Consolas".
inline constexpr char MONO_FONT_FAMILY[] = "DejaVu Sans Mono";

// A Tk named font of the windows: a face by one of the families above, a size in points.
struct NamedFont {
    const char* name;
    const char* family;
    int size;
    bool bold;
};

// The device table's cells and headings.
inline constexpr NamedFont TABLE_FONT = {"PortolanTableFont", TABLE_FONT_FAMILY, 10, false};
inline constexpr NamedFont TABLE_HEADING_FONT = {"PortolanTableHeadingFont", TABLE_FONT_FAMILY, 9,
                                                 true};
// The main window's title.
inline constexpr NamedFont MAIN_TITLE_FONT = {"PortolanMainTitleFont", UI_FONT_FAMILY, 20, true};
// The headings of the port dialog and the close question.
inline constexpr NamedFont DIALOG_TITLE_FONT = {"PortolanDialogTitleFont", UI_FONT_FAMILY, 16,
                                                true};
// The product name in About.
inline constexpr NamedFont ABOUT_TITLE_FONT = {"PortolanAboutTitleFont", UI_FONT_FAMILY, 17, true};
// The event log panel.
inline constexpr NamedFont LOG_FONT = {"PortolanLogFont", MONO_FONT_FAMILY, 9, false};

namespace tk {

// The name of `font` in `tk`, made there on first use. Tk frees a face that nothing uses and asks
// the system's font configuration again the next time it is named, which costs far more than
// drawing or measuring with it; a font made here stays resolved until the main window goes, so
// measuring texts with its name never asks again. Throws TclError when Tk has no main window.
std::string use_font(Interp& tk, const NamedFont& font);

}  // namespace tk

}  // namespace portolan
