#include "ui/single/close_question.h"

#include <memory>
#include <vector>

#include "app/constants.h"
#include "ui/tk/dialogs.h"
#include "ui/tk/modal.h"

namespace portolan {

CloseChoice SingleCloseQuestion::ask(tk::Interp& tk, const std::string& owner) {
    // One question per window: a second close request while it is open brings it to the front
    // and is answered by it, not by a second question.
    const std::string top = (owner == "." ? std::string() : owner) + ".closequestion";
    if (tk::raise_if_open(tk, top)) {
        return CloseChoice::cancel;
    }
    auto answer = std::make_shared<CloseChoice>(CloseChoice::cancel);
    tk.call({"toplevel", top});
    // Hidden while it is built and placed, so it never shows at a first position and jumps.
    tk.call({"wm", "withdraw", top});
    std::vector<tk::Command> commands;
    auto choose = [&](CloseChoice value) {
        commands.push_back(tk.command([&tk, top, answer, value] {
            *answer = value;
            if (tk.exists(top)) {
                tk.call({"destroy", top});
            }
        }));
        return commands.back().name();
    };
    try {
        tk.call({"wm", "title", top, APP_NAME});
        tk.call({"wm", "resizable", top, 0, 0});
        tk.call({"wm", "transient", top, owner});
        tk.call({"wm", "protocol", top, "WM_DELETE_WINDOW", choose(CloseChoice::cancel)});
        const std::string frame = top + ".frame";
        tk.call({"ttk::frame", frame, "-padding", 14});
        tk.call({"pack", frame, "-fill", "both", "-expand", 1});
        tk.call({"ttk::label", frame + ".text", "-text", TEXT, "-justify", "left"});
        tk.call({"pack", frame + ".text", "-anchor", "w", "-pady", tk::Obj::list({0, 12})});
        const std::string buttons = frame + ".buttons";
        tk.call({"ttk::frame", buttons});
        tk.call({"pack", buttons, "-fill", "x"});
        tk.call({"ttk::button", buttons + ".tray", "-text", "Свернуть в трей", "-command",
                 choose(CloseChoice::tray)});
        tk.call({"pack", buttons + ".tray", "-side", "left", "-padx", tk::Obj::list({0, 8})});
        tk.call({"ttk::button", buttons + ".exit", "-text", "Закрыть программу", "-command",
                 choose(CloseChoice::exit)});
        tk.call({"pack", buttons + ".exit", "-side", "left", "-padx", tk::Obj::list({0, 8})});
        tk.call({"ttk::button", buttons + ".cancel", "-text", "Отмена", "-command",
                 choose(CloseChoice::cancel)});
        tk.call({"pack", buttons + ".cancel", "-side", "right"});
        choose(CloseChoice::cancel);
        tk.bind(top, "<Escape>", commands.back());
        tk.update_idletasks();
        tk::center_over(tk, top, owner);
        tk.call({"wm", "deiconify", top});
        tk::hold_modal_grab(tk, top);
        // Escape answers only where the keyboard is: the question takes it from its owner.
        tk.call({"focus", top});
    } catch (...) {
        if (tk.exists(top)) {
            tk.call({"destroy", top});
        }
        throw;
    }
    if (tk.exists(top)) {
        tk.call({"tkwait", "window", top});
    }
    return *answer;
}

}  // namespace portolan
