/*
 * Builds the question asked when the main window closes and returns the user's answer as a
 * CloseChoice. The whole exchange is one blocking call: the window is built hidden, shown once
 * placed, and `tkwait` then runs the event loop until it is destroyed. Buttons, Escape and the
 * window's close button all go through one lambda, which stores the answer and destroys the
 * window. The answer lives in shared state that starts as cancel, so a window destroyed in another
 * way also counts as cancel.
 */
#include "ui/dialogs/close_dialog.h"

#include <memory>

#include "app/constants.h"
#include "ui/tk/app_icon.h"
#include "ui/tk/dialogs.h"
#include "ui/tk/fonts.h"
#include "ui/tk/modal.h"
#include "ui/tk/theme.h"

namespace portolan {

CloseChoice ask_close_action(tk::Interp& tk, const std::string& main_window,
                             const std::function<std::string(const std::string&)>& icon) {
    // Shared with the button commands, which may outlive this call's frame only as dead handles.
    auto choice = std::make_shared<CloseChoice>(CloseChoice::cancel);
    // One question per window: a second close request while it is open brings it to the front
    // and is answered by it, not by a second question.
    const std::string top = (main_window == "." ? std::string() : main_window) + ".close";
    // For the main window "." the path is ".close"; for ".main" it is ".main.close". The second
    // caller gets cancel, so it takes no action of its own while the first call still waits.
    if (tk::raise_if_open(tk, top)) {
        return CloseChoice::cancel;
    }
    tk.call({"toplevel", top});
    // Shown only once placed, so it never flashes at the screen's corner first.
    tk.call({"wm", "withdraw", top});
    tk.call({"wm", "title", top, APP_NAME});
    tk.call({"wm", "resizable", top, 0, 0});
    tk.call({"wm", "transient", top, main_window});
    tk::hold_modal_grab(tk, top);

    // The value is stored before the window is destroyed, because destruction ends the wait below
    // and the answer is read right after it.
    auto choose = [&tk, top, choice](CloseChoice value) {
        *choice = value;
        if (tk.exists(top)) {
            tk.call({"destroy", top});
        }
    };
    // These command objects are locals that stay in scope across the wait, so the names given to
    // Tk below remain backed by them while the window is open.
    tk::Command on_tray = tk.command([choose] { choose(CloseChoice::tray); });
    tk::Command on_exit = tk.command([choose] { choose(CloseChoice::exit); });
    tk::Command on_cancel = tk.command([choose] { choose(CloseChoice::cancel); });
    tk.call({"wm", "protocol", top, "WM_DELETE_WINDOW", on_cancel.name()});
    tk::apply_tk_app_icon(tk, top);

    const std::string body = top + ".body";
    tk.call({"ttk::frame", body, "-padding", 20});
    tk.call({"pack", body, "-fill", "both", "-expand", 1});
    tk.call({"ttk::label", body + ".heading", "-text", "Завершение работы", "-font",
             tk::use_font(tk, DIALOG_TITLE_FONT), "-style", tk::style_name("primary", "TLabel")});
    tk.call({"pack", body + ".heading", "-anchor", "w", "-pady", tk::Obj::list({0, 8})});
    tk.call({"ttk::label", body + ".text", "-justify", "left", "-wraplength", 610, "-style",
             tk::style_name("secondary", "TLabel"), "-text",
             "Что сделать с Portolan?\n\nСвернуть в трей - программа продолжит работать, все "
             "запущенные COM-мосты останутся активными.\nЗакрыть программу - все мосты будут "
             "остановлены, связь через COM отключится."});
    tk.call({"pack", body + ".text", "-anchor", "w", "-pady", tk::Obj::list({0, 16})});
    const std::string row = body + ".buttons";
    tk.call({"ttk::frame", row});
    tk.call({"pack", row, "-fill", "x"});

    // Holds the command by reference, so the table must not outlive the three commands above.
    struct Choice {
        const char* name;
        const char* text;
        const char* picture;
        const char* style;
        const tk::Command& command;
    };
    const Choice choices[] = {
        {"tray", "Свернуть в трей", "tray", "primary", on_tray},
        {"exit", "Закрыть программу", "exit", "danger outline", on_exit},
        {"cancel", "Отмена", "cancel", "secondary outline", on_cancel},
    };
    for (const Choice& choice : choices) {
        const std::string button = row + "." + choice.name;
        tk.call({"ttk::button", button, "-text", choice.text, "-image", icon(choice.picture),
                 "-compound", "left", "-style", tk::style_name(choice.style, "TButton"), "-padding",
                 tk::Obj::list({12, 7}), "-command", choice.command.name()});
        // Cancel is packed against the right edge, apart from the two real actions, which line up
        // from the left with 8 pixels between them.
        if (std::string(choice.name) == "cancel") {
            tk.call({"pack", button, "-side", "right"});
        } else {
            tk.call({"pack", button, "-side", "left", "-padx", tk::Obj::list({0, 8})});
        }
    }
    tk.bind(top, "<Escape>", on_cancel);

    // Lets Tk work out the requested size, which centring depends on. Pending callbacks may
    // destroy the window here, hence the check that follows.
    tk.update_idletasks();
    if (tk.exists(top)) {
        tk::center_over(tk, top, main_window);
        tk.call({"wm", "deiconify", top});
        // Escape answers at once, without a click into the dialog first.
        tk.call({"focus", top});
        // Must stay inside the existence check: Tk raises an error when asked to wait for a window
        // that is already gone.
        tk.call({"tkwait", "window", top});
    }
    return *choice;
}

}  // namespace portolan
