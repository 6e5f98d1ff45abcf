// A popup menu that stays on its screen. A Tk menu on X11 does not scroll, so the entries of a
// menu taller than the screen below its edge cannot be reached with the mouse. Such a menu is
// laid out in columns, side by side, and the texts of the entries that may be shortened are cut
// with "…" to a width that lets the columns fit the screen's width.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "ui/tk/interp.h"

namespace portolan {

// Cuts the text of the menu's entry `index` to `width` pixels of the menu's font.
using MenuTextFit = std::function<std::string(std::size_t index, int width)>;

// Lays out `menu` (its entries already added, the last one included) so that it fits its screen
// both ways. The menu's first `cut_count` entries are command entries whose texts `fit` may cut;
// the entries after them keep theirs. A menu that fits as it stands is left as it is. A column
// never starts with a separator or with the entry right after one, so an entry set apart by a
// separator stays under it.
void fit_menu_on_screen(tk::Interp& tk, const std::string& menu, std::size_t cut_count,
                        const MenuTextFit& fit);

}  // namespace portolan
