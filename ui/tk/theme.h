// The themed widget layer: one light ttk theme derived from "clam", with a style per colour role
// ("primary", "secondary", "success", "info", "warning", "danger", "light", "dark") and variant
// ("outline", "inverse", "round", "toggle") for the widget classes the windows use.
//
// A window asks for a look with a style text such as "secondary outline" and gets the ttk style
// name from style_name; the widget classes with role styles are TButton (plain and Outline),
// TLabel (plain: coloured text; Inverse: coloured badge), TFrame, TLabelframe, TEntry, TCombobox,
// TSpinbox, TCheckbutton (plain, Toggle, Round.Toggle), TRadiobutton, Vertical/Horizontal
// TScrollbar (plain and Round) and Horizontal/Vertical TSeparator.
#pragma once

#include <string>
#include <string_view>

#include "ui/tk/interp.h"
#include "ui/tk/theme_constants.h"

namespace portolan::tk {

struct Palette {
    const char* primary;
    const char* secondary;
    const char* success;
    const char* info;
    const char* warning;
    const char* danger;
    const char* light;
    const char* dark;
    const char* bg;        // window background
    const char* fg;        // text
    const char* border;    // frames and fields
    const char* inputbg;   // entry and text backgrounds
    const char* inputfg;   // entry and text foregrounds
    const char* selectbg;  // selection background
    const char* selectfg;  // selected text
};

const Palette& light_palette();

// The colour of a role ("primary", ...) in the palette; throws ValueError for an unknown role.
std::string role_color(const Palette& palette, std::string_view role);

// Creates the light theme `name` in this interpreter when it does not exist yet, with all role
// styles, and makes it the current theme. Classic Tk widgets get the palette's background too.
void use_theme(Interp& tk, std::string_view name = UI_THEME);

// The ttk style for a style text ("primary", "dark inverse", "success round toggle", ...) on a
// widget class ("TButton", "Vertical.TScrollbar"): "dark.Inverse.TLabel". Words are compared
// without regard to case; a variant without a role takes "primary"; an empty text gives the class.
std::string style_name(std::string_view style_text, std::string_view widget_class);

}  // namespace portolan::tk
