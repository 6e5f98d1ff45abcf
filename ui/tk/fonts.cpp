#include "ui/tk/fonts.h"

#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <vector>

namespace portolan::tk {

std::string use_font(Interp& tk, const NamedFont& font) {
    const std::vector<std::string> names = tk.split_list(tk.call_obj({"font", "names"}));
    if (std::find(names.begin(), names.end(), font.name) != names.end()) {
        return font.name;
    }
    Tk_Window main = Tk_MainWindow(tk.raw());
    if (main == nullptr) {
        throw TclError("no main window for the font \"" + std::string(font.name) + "\"");
    }
    tk.call({"font", "create", font.name, "-family", font.family, "-size", font.size, "-weight",
             font.bold ? "bold" : "normal"});
    // The hold: one use of the face for as long as the main window lives, given back when it
    // goes, before Tk tears down its fonts.
    const Obj name(font.name);
    Tk_Font held = Tk_AllocFontFromObj(tk.raw(), main, name.get());
    if (held == nullptr) {
        throw TclError(Obj::ref(Tcl_GetObjResult(tk.raw())).str());
    }
    tk.on_destroy(".", [held] { Tk_FreeFont(held); });
    return font.name;
}

}  // namespace portolan::tk
