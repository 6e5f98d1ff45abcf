/*
 * Shows modal dialogs: Tk's own message boxes, and a text prompt built here from ttk widgets.
 * Message boxes go through standard_dialog, which tolerates the application being destroyed while
 * a box waits. use_standard_dialogs sets their language, font and line width, and has to run
 * before a box opens to affect it. center_over places a window over its owner and serves the
 * prompt as well as outside callers.
 */
#include "ui/tk/dialogs.h"

#include <algorithm>

#include "ui/tk/modal.h"
#include "ui/tk/variable.h"

namespace portolan::tk {

namespace {

// The longest line a message box of ours shows with names that must not be broken apart.
constexpr char kLongestUnbrokenLine[] = "COM-пара изменена: COM20 <-> COM21 -> COM24 <-> COM25";
constexpr int kMinimumWrapLength = 420;

void message_box(Interp& tk, const char* icon, const std::string& title, const std::string& message,
                 const std::string& parent) {
    standard_dialog(tk, {"tk_messageBox", "-icon", icon, "-type", "ok", "-title", title, "-message",
                         message, "-parent", parent.empty() ? std::string(".") : parent});
}

// Rounds down for negative values too: -5 gives -3, where plain division gives -2.
int floor_half(int value) {
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

// The current size of a window; one that is not mapped yet has its computed (requested) size.
int size_of(Interp& tk, const std::string& window, const char* dimension) {
    const int current = tk.call_int({"winfo", dimension, window});
    // Tk reports size 1 for a window not laid out yet, so 1 is believed only when the window is
    // mapped.
    if (current > 1 || tk.call({"winfo", "ismapped", window}) == "1") {
        return current;
    }
    return tk.call_int({"winfo", std::string("req") + dimension, window});
}

}  // namespace

// If the application was destroyed while the dialog waited, its Tcl error is dropped and the
// result is empty. Errors in a living application are passed on.
std::string standard_dialog(Interp& tk, std::initializer_list<Word> words) {
    try {
        return tk.call(words);
    } catch (const TclError&) {
        if (tk.application_alive()) {
            throw;
        }
        return {};
    }
}

void use_standard_dialogs(Interp& tk) {
    // Tk's dialogs take their texts from its message catalogues by the catalogue locale, which
    // it otherwise derives from LANG.
    tk.call({"::msgcat::mclocale", "ru"});
    // Above the message box's own "widgetDefault" entries, which ask for the large caption font
    // and three inches of line.
    const int wrap =
        std::max(kMinimumWrapLength,
                 tk.call_int({"font", "measure", "TkDefaultFont", kLongestUnbrokenLine}) +
                     tk.call_int({"font", "measure", "TkDefaultFont", "MM"}));
    for (const char* part : {"msg", "dtl"}) {
        const std::string prefix = std::string("*Dialog.") + part;
        tk.call({"option", "add", prefix + ".font", "TkDefaultFont", "userDefault"});
        tk.call({"option", "add", prefix + ".wrapLength", wrap, "userDefault"});
    }
}

// The window's requested size must be up to date, so call update_idletasks first. An owner at x
// 100 and 900 wide puts a 300 wide window at 100 + 300 = 400. A window larger than its owner
// starts at the owner's edge instead of left of it or above it.
void center_over(Interp& tk, const std::string& window, const std::string& owner) {
    const int x =
        tk.call_int({"winfo", "rootx", owner}) +
        std::max(0, floor_half(size_of(tk, owner, "width") - size_of(tk, window, "width")));
    const int y =
        tk.call_int({"winfo", "rooty", owner}) +
        std::max(0, floor_half(size_of(tk, owner, "height") - size_of(tk, window, "height")));
    tk.call({"wm", "geometry", window, "+" + std::to_string(x) + "+" + std::to_string(y)});
}

// Waits until the prompt is closed. None means it was cancelled or closed; an empty string means
// OK was pressed on an empty field.
std::optional<std::string> ask_string(Interp& tk, const std::string& title,
                                      const std::string& prompt, const std::string& initial,
                                      const std::string& parent) {
    const std::string owner = parent.empty() ? std::string(".") : parent;
    const std::string top = tk.new_path(owner, "query");
    Variable text(tk, initial);
    std::optional<std::string> answer;
    tk.call({"toplevel", top, "-class", "Query"});
    Command ok = tk.command([&] {
        // Read before the window goes, since its destruction ends the wait below. The commands
        // capture locals by reference, which holds because this function does not return normally
        // before the window is gone.
        answer = text.get();
        tk.call({"destroy", top});
    });
    Command cancel = tk.command([&] { tk.call({"destroy", top}); });
    tk.call({"wm", "title", top, title});
    tk.call({"wm", "resizable", top, 0, 0});
    // A transient window follows its owner's visibility, so tying it to a hidden owner would hide
    // the prompt and leave the wait without an answer.
    if (tk.call({"winfo", "viewable", owner}) == "1") {
        tk.call({"wm", "transient", top, owner});
    }
    tk.call({"wm", "protocol", top, "WM_DELETE_WINDOW", cancel.name()});

    const std::string body = top + ".body";
    tk.call({"ttk::frame", body, "-padding", 14});
    tk.call({"pack", body, "-fill", "both", "-expand", 1});
    tk.call(
        {"ttk::label", body + ".prompt", "-text", prompt, "-justify", "left", "-wraplength", 420});
    tk.call({"grid", body + ".prompt", "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "w",
             "-pady", tk::Obj::list({0, 8})});
    const std::string entry = body + ".entry";
    tk.call({"ttk::entry", entry, "-textvariable", text.name(), "-width", 36});
    tk.call({"grid", entry, "-row", 1, "-column", 0, "-columnspan", 2, "-sticky", "ew", "-pady",
             tk::Obj::list({0, 12})});
    tk.call({"ttk::button", body + ".ok", "-text", "OK", "-command", ok.name()});
    tk.call({"ttk::button", body + ".cancel", "-text", "Отмена", "-command", cancel.name()});
    tk.call({"grid", body + ".ok", "-row", 2, "-column", 0, "-sticky", "e", "-padx",
             tk::Obj::list({0, 8})});
    tk.call({"grid", body + ".cancel", "-row", 2, "-column", 1, "-sticky", "e"});
    tk.call({"grid", "columnconfigure", body, 0, "-weight", 1});
    tk.bind(top, "<Return>", ok);
    tk.bind(top, "<KP_Enter>", ok);
    tk.bind(top, "<Escape>", cancel);

    tk.update_idletasks();
    center_over(tk, top, owner);
    // Selects the initial text, so typing replaces it.
    tk.call({entry, "selection", "range", 0, "end"});
    hold_modal_grab(tk, top);
    tk.call({"focus", entry});
    tk.call({"tkwait", "window", top});
    return answer;
}

void show_warning(Interp& tk, const std::string& title, const std::string& message,
                  const std::string& parent) {
    message_box(tk, "warning", title, message, parent);
}

void show_error(Interp& tk, const std::string& title, const std::string& message,
                const std::string& parent) {
    message_box(tk, "error", title, message, parent);
}

void show_info(Interp& tk, const std::string& title, const std::string& message,
               const std::string& parent) {
    message_box(tk, "info", title, message, parent);
}

}  // namespace portolan::tk
