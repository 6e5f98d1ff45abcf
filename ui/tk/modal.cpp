#include "ui/tk/modal.h"

#include <tcl.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace portolan::tk {

namespace {

constexpr int GRAB_RETRY_MS = 20;
// Giving a grab back is tried for a short while only: a window that cannot take it by then has
// been hidden or another one took the grab meanwhile.
constexpr int RESTORE_ATTEMPTS = 25;
constexpr char STATE_KEY[] = "portolan::modal";

// What the modal windows of one interpreter share; it lives with the interpreter. The modal
// windows open now, oldest first; the grab retry pending for a window; the windows whose
// destruction is watched to drop that retry (one watch per window, however many retries it gets).
struct ModalState {
    std::vector<std::string> open;
    std::map<std::string, TimerId> retries;
    std::set<std::string> watched;
};

void free_state(ClientData data, Tcl_Interp*) {
    // Takes back the state handed to Tcl in state_of.
    std::unique_ptr<ModalState> owned(static_cast<ModalState*>(data));
}

ModalState& state_of(Interp& tk) {
    tk.check_thread();
    if (auto* found = static_cast<ModalState*>(Tcl_GetAssocData(tk.raw(), STATE_KEY, nullptr))) {
        return *found;
    }
    auto state = std::make_unique<ModalState>();
    Tcl_SetAssocData(tk.raw(), STATE_KEY, free_state, state.get());
    return *state.release();  // owned by the interpreter from now on; freed by free_state
}

void cancel_retry(Interp& tk, const std::string& window) {
    ModalState& state = state_of(tk);
    if (auto found = state.retries.find(window); found != state.retries.end()) {
        tk.after_cancel(found->second);
        state.retries.erase(found);
    }
}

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

// Tries again after a while, in place of any retry still pending for `window`. The retry goes
// with its window: once the window is destroyed (also when the whole application goes, which
// destroys every window) the timer can no longer fire and reach a dead window or a dead Tk.
void retry_grab(Interp& tk, const std::string& window, bool global, int attempts_left) {
    cancel_retry(tk, window);
    ModalState& state = state_of(tk);
    if (state.watched.insert(window).second) {
        tk.on_destroy(window, [&tk, window] {
            state_of(tk).watched.erase(window);
            cancel_retry(tk, window);
        });
    }
    state.retries[window] = tk.after(GRAB_RETRY_MS, [&tk, window, global, attempts_left] {
        state_of(tk).retries.erase(window);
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
    tk.on_destroy(window, [&tk, window, found] {
        std::vector<std::string>& open = state_of(tk).open;
        open.erase(std::remove(open.begin(), open.end(), window), open.end());
        give_back(tk, found);
    });
    state_of(tk).open.push_back(window);
    if (!try_grab(tk, window, false)) {
        retry_grab(tk, window, false, 0);
    }
}

bool raise_if_open(Interp& tk, const std::string& window) {
    if (!tk.exists(window)) {
        return false;
    }
    // Tk hides a window with the one it stands over (transient for) when that one is minimised,
    // and that one's own owner may be the minimised one. Such a window comes back with its
    // owners; one withdrawn by its own code (built, not yet placed) is left alone.
    std::vector<std::string> chain{window};
    while (tk.call({"wm", "state", chain.back()}) == "withdrawn") {
        const std::string owner = tk.call({"wm", "transient", chain.back()});
        if (owner.empty() || !tk.exists(owner) ||
            std::find(chain.begin(), chain.end(), owner) != chain.end()) {
            return true;
        }
        chain.push_back(owner);
    }
    if (chain.size() > 1 && tk.call({"wm", "state", chain.back()}) != "iconic") {
        return true;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        tk.call({"wm", "deiconify", *it});
    }
    tk.call({"raise", window});
    tk.call({"focus", "-force", window});
    return true;
}

bool raise_open_modal(Interp& tk) {
    const std::vector<std::string> open = state_of(tk).open;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (raise_if_open(tk, *it)) {
            return true;
        }
    }
    // Tk's own message boxes and file choosers take the grab their own way; they are dialogs,
    // standing over (transient for) another window, unlike a menu that holds the grab.
    for (const std::string& grab : tk.split_list(tk.call_obj({"grab", "current"}))) {
        const std::string top = tk.call({"winfo", "toplevel", grab});
        if (!tk.call({"wm", "transient", top}).empty() && raise_if_open(tk, top)) {
            return true;
        }
    }
    return false;
}

}  // namespace portolan::tk
