// Shortening a COM chooser entry's text to a width. The text is "<name> - <description>
// (<note>)", and of its parts the note is what tells a free pair from a used one or from the
// service side of a pair (both greyed alike): the description, a device's own text of any length,
// goes first, then the note is cut from its end, so that its first word ("текущий", "внешняя",
// "свободный", "физический") stays with the name as long as the width allows. The name itself is
// never cut: it is what the entry chooses.
#pragma once

#include <string>

#include "control/common/com_menu_option.h"
#include "ui/tk/interp.h"

namespace portolan {

// The entry's text (its label, else its COM name) when it fits into `width` pixels of `font`;
// else the first of these that fits: "<name> - <description…> (<note>)"; "<name> (<note>)", the
// description gone without a mark, as on an entry that has none; "<name> (<note…>)" with at
// least one character of the note; "<name>" alone, even when wider than `width`. An entry without
// a note loses its description the same way; a text that does not start with the name is cut at
// its end.
std::string fit_com_label(tk::Interp& tk, const tk::Obj& font, const ComMenuOption& option,
                          int width);

}  // namespace portolan
