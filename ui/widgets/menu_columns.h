// A popup menu that stays on its screen. A Tk menu on X11 does not scroll, so the entries of a
// menu taller than the screen below its edge cannot be reached with the mouse. Such a menu is
// laid out in columns, side by side, and the texts of the entries that may be shortened are cut
// with "…" to a width that lets the columns fit the screen's width.
#pragma once

#include <string>
#include <vector>

#include "ui/tk/interp.h"

namespace portolan {

// Lays out `menu` (its entries already added) so that it fits its screen both ways. `labels`
// holds the whole texts of the menu's first labels.size() entries, command entries whose texts
// may be cut; the entries after them keep theirs. A menu that fits as it stands is left as it
// is. A column never starts with a separator or with the entry right after one, so an entry set
// apart by a separator stays under it.
void fit_menu_on_screen(tk::Interp& tk, const std::string& menu,
                        const std::vector<std::string>& labels);

}  // namespace portolan
