// Shortening a COM chooser entry's text to a width. The text is "<name> - <description>
// (<note>)", and of its parts the note is what tells a free pair from a used one or from the
// service side of a pair (both greyed alike): the description, a device's own text of any length,
// is cut first, so the name and the note stay whole as long as they fit.
#pragma once

#include <string>

#include "control/common/com_menu_option.h"
#include "ui/tk/interp.h"

namespace portolan {

// The entry's text (its label, else its COM name) when it fits into `width` pixels of `font`;
// else "<name> - <description…> (<note>)"; when even that is too wide,
// "<name> - … (<note…>)"; an entry not in that form, or too narrow for a name and one character of
// its note, is cut at its end.
std::string fit_com_label(tk::Interp& tk, const tk::Obj& font, const ComMenuOption& option,
                          int width);

}  // namespace portolan
