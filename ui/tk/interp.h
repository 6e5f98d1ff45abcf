// The one Tcl/Tk interpreter of a window tree, used only on the thread that created it (the event
// loop's thread).
//
// Calls are lists of Obj words run with Tcl_EvalObjv: a value from outside (a device name, a path,
// a password) is always one whole word and is never parsed as Tcl. C++ callbacks become Tcl
// commands with generated names; every callback, timer and destroy handler runs behind an
// exception barrier that writes the failure to the error sink (standard error by default) and lets
// the event loop go on. Tcl background errors go to the same sink.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/errors.h"
#include "ui/tk/tcl_obj.h"

typedef struct Tcl_Interp Tcl_Interp;

namespace portolan::tk {

// An error reported by Tcl or Tk; its text is the interpreter's result.
class TclError : public Error {
  public:
    using Error::Error;
    const char* kind() const noexcept override { return "TclError"; }
};

namespace detail {
struct Core;
}

using Args = std::vector<std::string>;

// One word of a call, kept as a plain C++ value until the call has passed its thread check, so a
// call from the wrong thread is refused before Tcl has made anything on that thread. A word refers
// to what it was made from: it lives only for the call it is written in.
class Word {
  public:
    Word(const char* text) : value_(std::string_view(text != nullptr ? text : "")) {}
    Word(std::string_view text) : value_(text) {}
    Word(const std::string& text) : value_(std::string_view(text)) {}
    Word(int value) : value_(value) {}
    Word(long value) : value_(static_cast<long long>(value)) {}
    Word(long long value) : value_(value) {}
    Word(double value) : value_(value) {}
    Word(const Obj& obj) : value_(&obj) {}
    Obj obj() const;

  private:
    std::variant<std::string_view, int, long long, double, const Obj*> value_;
};

// A Tcl command bound to a C++ function. The command is deleted when its last handle goes (or with
// the interpreter). Its name is generated and safe to place in a script.
class Command {
  public:
    Command() = default;
    Command(Command&&) noexcept = default;
    Command& operator=(Command&& other) noexcept;
    ~Command();
    const std::string& name() const noexcept { return name_; }
    explicit operator bool() const noexcept { return !name_.empty(); }
    void reset() noexcept;

  private:
    friend class Interp;
    Command(std::weak_ptr<detail::Core> core, std::string name)
        : core_(std::move(core)), name_(std::move(name)) {}
    std::weak_ptr<detail::Core> core_;
    std::string name_;
};

// Id of a one-shot timer; 0 is no timer.
using TimerId = std::uint64_t;

class Interp {
  public:
    // Creates the interpreter and loads Tcl and Tk. Throws TclError when Tk cannot start (for
    // example with no display).
    Interp();
    ~Interp();
    Interp(const Interp&) = delete;
    Interp& operator=(const Interp&) = delete;

    Tcl_Interp* raw() const noexcept;

    // Runs one command made of `words` at global level and returns its result. Throws TclError.
    // Every entry point throws RuntimeError, before touching Tcl, on any thread but the one that
    // created the interpreter.
    Obj invoke(const std::vector<Obj>& words);
    Obj invoke(std::initializer_list<Word> words);
    Obj call_obj(std::initializer_list<Word> words);
    std::string call(std::initializer_list<Word> words);
    int call_int(std::initializer_list<Word> words);
    // The elements of a Tcl list value. Throws TclError when it is not a list.
    std::vector<std::string> split_list(const Obj& list);

    // Throws RuntimeError on any thread but the one that created the interpreter. For the parts
    // of the binding that reach Tcl without going through Interp (variables, images).
    void check_thread() const;

    // Registers a C++ function as a new Tcl command. The function gets the command's arguments
    // (without the command name); a returned text becomes the command's result.
    // `fn` may take the arguments or nothing, and return a text or nothing.
    template <class F>
    Command command(F fn) {
        if constexpr (std::is_invocable_v<F&, const Args&>) {
            if constexpr (std::is_void_v<std::invoke_result_t<F&, const Args&>>) {
                return make_command([fn = std::move(fn)](const Args& args) mutable {
                    fn(args);
                    return std::string();
                });
            } else {
                return make_command(std::function<std::string(const Args&)>(std::move(fn)));
            }
        } else {
            static_assert(std::is_invocable_v<F&>, "a command takes Args or nothing");
            return make_command([fn = std::move(fn)](const Args&) mutable {
                fn();
                return std::string();
            });
        }
    }

    // Adds (or, with add = false, sets) a binding of `sequence` on `tag` that calls `cmd` with the
    // given event fields ("%W", "%X", ...). With stop = true the binding ends the event's handling
    // ("break") after the call.
    void bind(const std::string& tag, const std::string& sequence, const Command& cmd,
              std::initializer_list<std::string_view> fields = {}, bool add = true,
              bool stop = false);

    // One-shot timer: runs `fn` once after `ms` milliseconds on the event loop.
    TimerId after(int ms, std::function<void()> fn);
    // Cancels a pending timer; an unknown, fired or cancelled id is ignored.
    void after_cancel(TimerId id) noexcept;
    bool timer_pending(TimerId id) const noexcept;

    // Runs `fn` once when the Tk window `path` is destroyed (also when the interpreter goes).
    // Throws TclError when there is no such window.
    void on_destroy(const std::string& path, std::function<void()> fn);
    // Keeps `owner` alive exactly as long as the window `path`.
    void keep_alive(const std::string& path, std::shared_ptr<void> owner);

    // A new, unused child path of `parent` ("." or ".a.b"), named from `stem`.
    std::string new_path(std::string_view parent, std::string_view stem);
    bool exists(const std::string& path);
    // False once the application is destroyed (its main window "." is gone): every Tk command
    // then fails with "application has been destroyed".
    bool application_alive();

    // Event loop steps.
    void update();
    void update_idletasks();
    // Handles one event; with wait = false returns false when none was pending.
    bool do_one_event(bool wait);
    // Runs until every main window is destroyed.
    void mainloop();

    // Where failures of callbacks and Tcl background errors are written. Default: stderr.
    void set_error_sink(std::function<void(const std::string&)> sink);
    void report_error(const std::string& text) noexcept;

  private:
    Obj run(const std::vector<Obj>& words);
    void cancel_timers() noexcept;
    Command make_command(std::function<std::string(const Args&)> fn);
    std::shared_ptr<detail::Core> core_;
};

}  // namespace portolan::tk
