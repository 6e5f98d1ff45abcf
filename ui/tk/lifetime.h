// The one lifetime rule for every window, dialog and widget object that Tk calls back into.
//
// C++ owns the object through std::shared_ptr, and its widget holds that owner: the widget's
// <Destroy> drops it (tie_to_window). Every Tcl command, binding and timer the object registers
// holds only a weak reference (weak_command, weak_after) and does nothing once the object is gone.
// While a callback runs it holds the object, so a callback that destroys its own widget finishes
// on a live object; code after a modal wait (tkwait, a dialog of dialogs.h) runs the nested event
// loop, which may have destroyed the widget or the whole window meanwhile, so it checks that its
// widget still exists (Interp::exists) before it touches anything.
//
// A new window copies this shape: a class deriving from std::enable_shared_from_this, a static
// create() that makes it with std::make_shared, creates its top widget, calls tie_to_window and
// only then registers its commands with weak_command; callers keep a weak_ptr, or a shared_ptr
// only for as long as they use it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "ui/tk/interp.h"

namespace portolan::tk {

namespace detail {

template <class F, class... A>
std::string call_as_command(F& fn, A&&... args) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, A...>>) {
        std::invoke(fn, std::forward<A>(args)...);
        return {};
    } else {
        return std::string(std::invoke(fn, std::forward<A>(args)...));
    }
}

}  // namespace detail

// The widget `path` holds `owner` until its <Destroy>. Throws TclError when there is no such
// widget.
template <class T>
void tie_to_window(Interp& tk, const std::string& path, const std::shared_ptr<T>& owner) {
    tk.keep_alive(path, owner);
}

// A Tcl command that calls `fn(object)` or `fn(object, args)` (a member function pointer works)
// while `owner`'s object lives and does nothing afterwards. A returned text becomes the command's
// result.
template <class T, class F>
Command weak_command(Interp& tk, const std::shared_ptr<T>& owner, F fn) {
    std::weak_ptr<T> weak = owner;
    return tk.command([weak, fn = std::move(fn)](const Args& args) mutable -> std::string {
        const std::shared_ptr<T> self = weak.lock();
        if (!self) {
            return {};
        }
        if constexpr (std::is_invocable_v<F&, T&, const Args&>) {
            return detail::call_as_command(fn, *self, args);
        } else {
            static_assert(std::is_invocable_v<F&, T&>,
                          "a command takes the object, and Args or not");
            return detail::call_as_command(fn, *self);
        }
    });
}

// A one-shot timer that calls `fn(object)` if `owner`'s object still lives when it fires.
template <class T, class F>
TimerId weak_after(Interp& tk, int ms, const std::shared_ptr<T>& owner, F fn) {
    std::weak_ptr<T> weak = owner;
    return tk.after(ms, [weak, fn = std::move(fn)]() mutable {
        if (const std::shared_ptr<T> self = weak.lock()) {
            std::invoke(fn, *self);
        }
    });
}

}  // namespace portolan::tk
