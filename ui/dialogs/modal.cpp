#include "ui/dialogs/modal.h"

namespace portolan {

namespace {

constexpr int GRAB_RETRY_MS = 20;

bool try_grab(tk::Interp& tk, const std::string& window) {
    if (tk.call({"winfo", "exists", window}) != "1") {
        return true;  // nothing left to grab for
    }
    if (tk.call({"winfo", "viewable", window}) != "1") {
        return false;
    }
    try {
        tk.call({"grab", "set", window});
        return true;
    } catch (const tk::TclError&) {
        return false;  // a button is still down elsewhere or the server refused: try again
    }
}

void retry_grab(tk::Interp& tk, const std::string& window) {
    tk.after(GRAB_RETRY_MS, [&tk, window] {
        if (!try_grab(tk, window)) {
            retry_grab(tk, window);
        }
    });
}

}  // namespace

void grab_when_viewable(tk::Interp& tk, const std::string& window) {
    if (!try_grab(tk, window)) {
        retry_grab(tk, window);
    }
}

}  // namespace portolan
