/*
 * Carries calls between C++ and one Tcl/Tk interpreter. Outgoing calls become word lists that
 * Interp::run evaluates, turning a Tcl failure into TclError; Tcl comes back in through
 * command_proc, timer_proc and destroy_proc, which run the C++ function inside Core::guarded so
 * that its exceptions do not cross Tcl's C frames. Tcl owns the command records, while the maps in
 * Core own the timer and destroy records. Command handles hold Core weakly and may outlive the
 * Interp. Closing has a fixed order: timers, windows, timers again, then the interpreter.
 */
#include "ui/tk/interp.h"

#include <tcl.h>
#include <tk.h>

#include <cstdio>
#include <map>
#include <thread>
#include <utility>

namespace portolan::tk {

namespace detail {

struct Core;

// Owned by the Tcl command it was registered with, not by Core; command_deleted frees it.
struct CommandRecord {
    Core* core;
    std::function<std::string(const Args&)> fn;
};

// Tcl holds the bare address of this record, so its token must be deleted before the record is
// freed, unless the timer has already fired.
struct TimerRecord {
    Core* core;
    TimerId id;
    Tcl_TimerToken token;
    std::function<void()> fn;
};

// One on_destroy registration. The window is kept because Tk removes an event handler only when
// given the same window, mask, procedure and data it was created with.
struct DestroyRecord {
    Core* core;
    std::uint64_t id;
    Tk_Window window;
    std::function<void()> fn;
};

struct Core {
    Tcl_Interp* interp = nullptr;
    std::thread::id owner = std::this_thread::get_id();
    // One counter numbers commands, timers, destroy handlers and window paths. It starts at 1,
    // which leaves 0 free to mean "no timer".
    std::uint64_t next_id = 1;
    std::map<TimerId, std::unique_ptr<TimerRecord>> timers;
    std::map<std::uint64_t, std::unique_ptr<DestroyRecord>> destroy_handlers;
    std::function<void(const std::string&)> sink;
    Command bgerror;

    void report(const std::string& text) noexcept {
        try {
            if (sink) {
                sink(text);
                return;
            }
        } catch (...) {
        }
        // Reached when no sink is set and also when the sink threw, so the text still goes to
        // standard error.
        std::fputs(text.c_str(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }

    // The exception barrier of every way C++ is entered from the event loop.
    template <class F>
    void guarded(const char* where, F&& body) noexcept {
        try {
            body();
        } catch (const std::exception& e) {
            report(std::string("Exception in Tk ") + where + ": " + format_exception(e));
        } catch (...) {
            report(std::string("Exception in Tk ") + where + ": unknown failure");
        }
    }
};

}  // namespace detail

using detail::Core;

namespace {

// Entry point of the commands made by make_command; objv[0] is the command's own name and is
// skipped. It returns TCL_OK even when the callback threw: the failure goes to the sink, the
// result is the empty string, and the calling script goes on.
int command_proc(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto* record = static_cast<detail::CommandRecord*>(data);
    Args args;
    args.reserve(objc > 0 ? static_cast<std::size_t>(objc - 1) : 0);
    for (int i = 1; i < objc; ++i) {
        args.push_back(Obj::ref(objv[i]).str());
    }
    // The callback runs from a copy: it may end its own command (Tcl then frees the record at
    // once), and what it captured must stay alive until it returns.
    Core* core = record->core;
    // Since each call starts from a fresh copy, a by-value capture changed in one call has its old
    // value again in the next. State that must last between calls has to be captured by pointer or
    // reference.
    const std::function<std::string(const Args&)> fn = record->fn;
    std::string result;
    core->guarded("callback", [&] { result = fn(args); });
    Tcl_SetObjResult(interp, Tcl_NewStringObj(result.data(), static_cast<int>(result.size())));
    return TCL_OK;
}

void command_deleted(ClientData data) {
    // Takes back the record handed to Tcl in Interp::command.
    std::unique_ptr<detail::CommandRecord> record(static_cast<detail::CommandRecord*>(data));
}

void timer_proc(ClientData data) {
    auto* record = static_cast<detail::TimerRecord*>(data);
    Core* core = record->core;
    auto found = core->timers.find(record->id);
    if (found == core->timers.end()) {
        return;
    }
    // The record leaves the map before the callback runs. Inside the callback timer_pending is
    // therefore already false for this id and cancelling it does nothing, while the local owner
    // keeps the captures alive until the call returns.
    std::unique_ptr<detail::TimerRecord> owned = std::move(found->second);
    core->timers.erase(found);
    core->guarded("timer", [&] { owned->fn(); });
}

void destroy_proc(ClientData data, XEvent* event) {
    // StructureNotifyMask also brings moves, resizes and mapping, which must not use up the
    // one-shot handler.
    if (event->type != DestroyNotify) {
        return;
    }
    auto* record = static_cast<detail::DestroyRecord*>(data);
    Core* core = record->core;
    auto found = core->destroy_handlers.find(record->id);
    if (found == core->destroy_handlers.end()) {
        return;
    }
    std::unique_ptr<detail::DestroyRecord> owned = std::move(found->second);
    core->destroy_handlers.erase(found);
    // Unregistered before the callback, because the record Tk was given dies at the end of this
    // function.
    Tk_DeleteEventHandler(owned->window, StructureNotifyMask, destroy_proc, owned.get());
    core->guarded("destroy handler", [&] { owned->fn(); });
}

std::string result_text(Tcl_Interp* interp) {
    return Obj::ref(Tcl_GetObjResult(interp)).str();
}

}  // namespace

Command& Command::operator=(Command&& other) noexcept {
    if (this != &other) {
        reset();
        core_ = std::move(other.core_);
        name_ = std::move(other.name_);
        // An empty name is the mark of a handle without a command, and a moved-from string is not
        // guaranteed to be empty.
        other.name_.clear();
    }
    return *this;
}

Command::~Command() {
    reset();
}

void Command::reset() noexcept {
    if (name_.empty()) {
        return;
    }
    // Does nothing in Tcl when the Interp is gone or has already closed its interpreter; the
    // command went with it. Otherwise the deletion runs command_deleted, which destroys the
    // callback's captures.
    if (auto core = core_.lock(); core && core->interp != nullptr) {
        Tcl_DeleteCommand(core->interp, name_.c_str());
    }
    name_.clear();
    core_.reset();
}

Interp::Interp() : core_(std::make_shared<Core>()) {
    Obj warm_up;  // makes sure the Tcl library is initialised
    core_->interp = Tcl_CreateInterp();
    if (Tcl_Init(core_->interp) != TCL_OK || Tk_Init(core_->interp) != TCL_OK) {
        // The text is copied out before the interpreter that holds it is deleted. The cleanup has
        // to happen here, as a constructor that throws gets no destructor call.
        std::string message = result_text(core_->interp);
        Tcl_DeleteInterp(core_->interp);
        core_->interp = nullptr;
        throw TclError(message);
    }
    // Tk registers every interpreter on the X display and runs any script another client of that
    // display sends it; deleting `send` also takes the interpreter off the display's register.
    call({"rename", "send", ""});
    // The bare Core pointer is enough: ~Interp deletes this command before it lets Core go. Tcl
    // passes the message and the return options dictionary, whose -errorinfo entry adds the stack
    // trace below the message.
    core_->bgerror = command([core = core_.get()](const Args& args) {
        std::string text = "Tcl background error: " + (args.empty() ? std::string() : args[0]);
        if (args.size() > 1) {
            Obj options(args[1]);
            Tcl_Obj* info = nullptr;
            Obj key("-errorinfo");
            if (Tcl_DictObjGet(nullptr, options.get(), key.get(), &info) == TCL_OK &&
                info != nullptr) {
                text += "\n" + Obj::ref(info).str();
            }
        }
        core->report(text);
    });
    call({"interp", "bgerror", "", core_->bgerror.name()});
}

Interp::~Interp() {
    if (core_->interp == nullptr) {
        return;
    }
    cancel_timers();
    // Destroying the window tree first runs the destroy handlers while everything they touch is
    // still there.
    Obj destroy("destroy");
    Obj root(".");
    // Evaluated directly instead of through call, which throws on failure; a destructor must not.
    // The outcome is ignored, so a window tree that is already gone does no harm.
    Tcl_Obj* words[] = {destroy.get(), root.get()};
    Tcl_EvalObjv(core_->interp, 2, words, TCL_EVAL_GLOBAL);
    core_->destroy_handlers.clear();
    // Again: the handlers may have set timers of their own (a grab given back to a window that
    // could not take it yet).
    cancel_timers();
    // Must come while interp is still set, since Command::reset skips the deletion once it is
    // null.
    core_->bgerror.reset();
    Tcl_DeleteInterp(core_->interp);
    core_->interp = nullptr;
}

// Tokens go first, so that Tcl keeps no pointer to a record freed by the clear.
void Interp::cancel_timers() noexcept {
    for (auto& [id, timer] : core_->timers) {
        Tcl_DeleteTimerHandler(timer->token);
    }
    core_->timers.clear();
}

Tcl_Interp* Interp::raw() const noexcept {
    return core_->interp;
}

void Interp::check_thread() const {
    if (std::this_thread::get_id() != core_->owner) {
        throw RuntimeError("Tk called from a thread other than the event-loop thread");
    }
}

Obj Word::obj() const {
    return std::visit(
        [](const auto& value) -> Obj {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, const Obj*>) {
                return *value;
            } else {
                return Obj(value);
            }
        },
        value_);
}

Obj Interp::invoke(const std::vector<Obj>& words) {
    check_thread();
    return run(words);
}

// The thread check comes before the first word.obj(), because that is where Tcl values are made.
Obj Interp::invoke(std::initializer_list<Word> words) {
    check_thread();
    std::vector<Obj> objs;
    objs.reserve(words.size());
    for (const Word& word : words) {
        objs.push_back(word.obj());
    }
    return run(objs);
}

// Both invoke overloads have checked the thread by now. The caller's words keep the values behind
// the bare pointers alive during the evaluation. Any code other than TCL_OK counts as failure, so
// a stray break or return throws too.
Obj Interp::run(const std::vector<Obj>& words) {
    std::vector<Tcl_Obj*> objv;
    objv.reserve(words.size());
    for (const Obj& word : words) {
        objv.push_back(word.get());
    }
    Tcl_Interp* interp = core_->interp;
    if (Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL) !=
        TCL_OK) {
        throw TclError(result_text(interp));
    }
    // Taken at once, as the next command overwrites the interpreter's result.
    return Obj::ref(Tcl_GetObjResult(interp));
}

Obj Interp::call_obj(std::initializer_list<Word> words) {
    return invoke(words);
}

std::string Interp::call(std::initializer_list<Word> words) {
    return call_obj(words).str();
}

// Throws TclError as well when the command succeeds but its result is no integer, such as "12.5"
// or an empty string.
int Interp::call_int(std::initializer_list<Word> words) {
    Obj result = call_obj(words);
    int value = 0;
    if (Tcl_GetIntFromObj(core_->interp, result.get(), &value) != TCL_OK) {
        throw TclError(result_text(core_->interp));
    }
    return value;
}

std::vector<std::string> Interp::split_list(const Obj& list) {
    check_thread();
    int count = 0;
    Tcl_Obj** items = nullptr;
    if (Tcl_ListObjGetElements(core_->interp, list.get(), &count, &items) != TCL_OK) {
        throw TclError(result_text(core_->interp));
    }
    // The items point into the list value itself, so their texts are copied out. For example "a {b
    // c}" gives "a" and "b c", and an empty list gives an empty vector.
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        out.push_back(Obj::ref(items[i]).str());
    }
    return out;
}

Command Interp::make_command(std::function<std::string(const Args&)> fn) {
    check_thread();
    // The constructor's background error command takes the first number and becomes
    // "::portolan_cb1". Later names may skip numbers, because the counter is shared.
    std::string name = "::portolan_cb" + std::to_string(core_->next_id++);
    auto record = std::make_unique<detail::CommandRecord>();
    record->core = core_.get();
    record->fn = std::move(fn);
    Tcl_CreateObjCommand(core_->interp, name.c_str(), command_proc, record.get(), command_deleted);
    record.release();  // owned by the command from now on; freed by command_deleted
    return Command(core_, std::move(name));
}

void Interp::bind(const std::string& tag, const std::string& sequence, const Command& cmd,
                  std::initializer_list<std::string_view> fields, bool add, bool stop) {
    check_thread();
    // The script holds only our generated command name and Tk's own % fields, which Tk
    // substitutes as proper list elements.
    std::vector<Obj> words{Obj(cmd.name())};
    for (std::string_view field : fields) {
        words.emplace_back(field);
    }
    std::string script = Obj::list(words).str();
    // The break is reached even if the callback failed, since command_proc reports success. It
    // also cuts off scripts added later to the same tag and sequence.
    if (stop) {
        script += "\nbreak";
    }
    call({"bind", tag, sequence, (add ? "+" : "") + script});
}

// A negative delay counts as 0. Even then the function runs from the event loop, never inside this
// call.
TimerId Interp::after(int ms, std::function<void()> fn) {
    check_thread();
    auto record = std::make_unique<detail::TimerRecord>();
    record->core = core_.get();
    record->id = core_->next_id++;
    record->fn = std::move(fn);
    record->token = Tcl_CreateTimerHandler(ms < 0 ? 0 : ms, timer_proc, record.get());
    TimerId id = record->id;
    core_->timers.emplace(id, std::move(record));
    return id;
}

void Interp::after_cancel(TimerId id) noexcept {
    if (std::this_thread::get_id() != core_->owner) {
        return;  // cannot throw: a cancel from another thread is ignored like an unknown id
    }
    auto found = core_->timers.find(id);
    if (found == core_->timers.end()) {
        return;
    }
    Tcl_DeleteTimerHandler(found->second->token);
    core_->timers.erase(found);
}

bool Interp::timer_pending(TimerId id) const noexcept {
    if (std::this_thread::get_id() != core_->owner) {
        return false;
    }
    return core_->timers.count(id) != 0;
}

void Interp::on_destroy(const std::string& path, std::function<void()> fn) {
    check_thread();
    // Without a main window there is nothing to resolve the path against, so the error text is
    // built here instead of being read from Tk.
    Tk_Window main = Tk_MainWindow(core_->interp);
    Tk_Window window =
        main != nullptr ? Tk_NameToWindow(core_->interp, path.c_str(), main) : nullptr;
    if (window == nullptr) {
        throw TclError(main != nullptr ? result_text(core_->interp)
                                       : "bad window path name \"" + path + "\"");
    }
    auto record = std::make_unique<detail::DestroyRecord>();
    record->core = core_.get();
    record->id = core_->next_id++;
    record->window = window;
    record->fn = std::move(fn);
    Tk_CreateEventHandler(window, StructureNotifyMask, destroy_proc, record.get());
    core_->destroy_handlers.emplace(record->id, std::move(record));
}

// Drops only this share of the owner when the window goes; other holders keep the object alive.
void Interp::keep_alive(const std::string& path, std::shared_ptr<void> owner) {
    on_destroy(path, [owner = std::move(owner)]() mutable { owner.reset(); });
}

std::string Interp::new_path(std::string_view parent, std::string_view stem) {
    check_thread();
    // The main window's path is already the separator: "." with stem "query" and number 12 gives
    // ".query12", while ".a" gives ".a.query12". The stem must not begin with a capital letter,
    // which Tk refuses in window names.
    std::string base = parent == "." ? std::string() : std::string(parent);
    return base + "." + std::string(stem) + std::to_string(core_->next_id++);
}

// Once the application is destroyed this throws TclError instead of returning false;
// application_alive asks Tk directly and can still answer.
bool Interp::exists(const std::string& path) {
    return call({"winfo", "exists", path}) == "1";
}

bool Interp::application_alive() {
    check_thread();
    return Tk_MainWindow(core_->interp) != nullptr;
}

// Handles all pending events, so callbacks, timers and even the destruction of windows can happen
// before it returns. Callers must check again what they rely on.
void Interp::update() {
    call({"update"});
}

// Runs only idle work such as redrawing and geometry, without taking user input or timers.
void Interp::update_idletasks() {
    call({"update", "idletasks"});
}

bool Interp::do_one_event(bool wait) {
    check_thread();
    return Tcl_DoOneEvent(wait ? TCL_ALL_EVENTS : (TCL_ALL_EVENTS | TCL_DONT_WAIT)) != 0;
}

void Interp::mainloop() {
    check_thread();
    Tk_MainLoop();
}

// An empty function brings back standard error.
void Interp::set_error_sink(std::function<void(const std::string&)> sink) {
    core_->sink = std::move(sink);
}

void Interp::report_error(const std::string& text) noexcept {
    core_->report(text);
}

}  // namespace portolan::tk
