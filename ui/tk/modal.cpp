#include "ui/tk/modal.h"

namespace portolan::tk {

namespace {

constexpr int GRAB_RETRY_MS = 20;
// Giving a grab back is tried for a short while only: a window that cannot take it by then has
// been hidden or another one took the grab meanwhile.
constexpr int RESTORE_ATTEMPTS = 25;

struct Found {
    std::string grab;
    bool global = false;
    std::string focus;
};

bool shown(Interp& tk, const std::string& window) {
    return !window.empty() && tk.exists(window) && tk.call({"winfo", "viewable", window}) == "1";
}

// True when nothing is left to do: the grab is held, or the window is gone.
bool try_grab(Interp& tk, const std::string& window, bool global) {
    if (!tk.exists(window)) {
        return true;
    }
    if (tk.call({"winfo", "viewable", window}) != "1") {
        return false;
    }
    try {
        if (global) {
            tk.call({"grab", "set", "-global", window});
        } else {
            tk.call({"grab", "set", window});
        }
        return true;
    } catch (const TclError&) {
        return false;  // a button is still down elsewhere or the server refused: try again
    }
}

void retry_grab(Interp& tk, const std::string& window, bool global, int attempts_left) {
    tk.after(GRAB_RETRY_MS, [&tk, window, global, attempts_left] {
        if (!try_grab(tk, window, global) && attempts_left != 1) {
            retry_grab(tk, window, global, attempts_left > 0 ? attempts_left - 1 : 0);
        }
    });
}

void give_back(Interp& tk, const Found& found) {
    if (!found.focus.empty() && tk.exists(found.focus)) {
        try {
            tk.call({"focus", found.focus});
        } catch (const TclError&) {
            // The focus stays where Tk put it.
        }
    }
    if (shown(tk, found.grab) && !try_grab(tk, found.grab, found.global)) {
        retry_grab(tk, found.grab, found.global, RESTORE_ATTEMPTS);
    }
}

}  // namespace

void hold_modal_grab(Interp& tk, const std::string& window) {
    Found found;
    found.grab = tk.call({"grab", "current", window});
    if (found.grab == window) {
        found.grab.clear();
    }
    if (!found.grab.empty()) {
        found.global = tk.call({"grab", "status", found.grab}) == "global";
    }
    found.focus = tk.call({"focus", "-displayof", window});
    // Runs while the window is being destroyed, before Tk drops its grab: setting the old grab
    // here moves it in one step, so no click slips through in between.
    tk.on_destroy(window, [&tk, found] { give_back(tk, found); });
    if (!try_grab(tk, window, false)) {
        retry_grab(tk, window, false, 0);
    }
}

bool raise_if_open(Interp& tk, const std::string& window) {
    if (!tk.exists(window)) {
        return false;
    }
    if (tk.call({"wm", "state", window}) != "withdrawn") {
        tk.call({"wm", "deiconify", window});
        tk.call({"raise", window});
        tk.call({"focus", "-force", window});
    }
    return true;
}

}  // namespace portolan::tk
