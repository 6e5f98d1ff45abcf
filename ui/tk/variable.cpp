/*
 * Keeps a global Tcl variable in step with a C++ object and passes its writes on to C++ handlers.
 * Tcl holds a raw pointer to each Trace, the Variable owns the Trace, and a TraceHandle only
 * observes it. Ending a handle therefore just empties the function, while the Tcl trace itself is
 * removed when the Variable goes.
 */
#include "ui/tk/variable.h"

#include <tcl.h>

#include <cmath>

namespace portolan::tk {

struct Variable::Trace {
    Interp* tk;
    std::function<void()> fn;
};

namespace {

// Called by Tcl on each write. Exceptions are caught and reported here because they must not
// travel through Tcl's C code; returning null tells Tcl that the write succeeded.
char* trace_proc(ClientData data, Tcl_Interp*, const char*, const char*, int) {
    auto* trace = static_cast<Variable::Trace*>(data);
    if (!trace->fn) {
        return nullptr;  // its owner has gone
    }
    try {
        // A copy: the handler may end its own trace while it runs.
        const std::function<void()> fn = trace->fn;
        fn();
    } catch (const std::exception& e) {
        trace->tk->report_error("Exception in Tk variable trace: " + format_exception(e));
    } catch (...) {
        trace->tk->report_error("Exception in Tk variable trace: unknown failure");
    }
    return nullptr;
}

constexpr int kTraceFlags = TCL_TRACE_WRITES | TCL_GLOBAL_ONLY;

}  // namespace

// A generated widget path serves as a unique name; its leading dot is cut off.
Variable::Variable(Interp& tk, std::string_view initial)
    : tk_(tk), name_(tk.new_path(".", "portolan_var").substr(1)) {
    set(initial);
}

Variable::~Variable() {
    Tcl_Interp* interp = tk_.raw();
    // The interpreter is already gone, and the variable and its traces with it.
    if (interp == nullptr) {
        return;
    }
    // Tcl finds a trace by the same flags, procedure and data it was registered with. This comes
    // before the Trace objects are freed.
    for (auto& trace : traces_) {
        Tcl_UntraceVar2(interp, name_.c_str(), nullptr, kTraceFlags, trace_proc, trace.get());
    }
    Tcl_UnsetVar2(interp, name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

std::string Variable::get() const {
    tk_.check_thread();
    Tcl_Obj* value =
        Tcl_GetVar2Ex(tk_.raw(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
    if (value == nullptr) {
        throw TclError(Obj::ref(Tcl_GetObjResult(tk_.raw())).str());
    }
    return Obj::ref(value).str();
}

void Variable::set(std::string_view value) {
    tk_.check_thread();
    Obj obj(value);
    if (Tcl_SetVar2Ex(tk_.raw(), name_.c_str(), nullptr, obj.get(),
                      TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) == nullptr) {
        throw TclError(Obj::ref(Tcl_GetObjResult(tk_.raw())).str());
    }
}

void Variable::set(long long value) {
    set(std::to_string(value));
}

long long Variable::get_int() const {
    Obj value(get());
    Tcl_WideInt wide = 0;
    // No interpreter is passed, so a failed first try leaves no error message behind.
    if (Tcl_GetWideIntFromObj(nullptr, value.get(), &wide) == TCL_OK) {
        return static_cast<long long>(wide);
    }
    double number = 0.0;
    if (Tcl_GetDoubleFromObj(tk_.raw(), value.get(), &number) != TCL_OK) {
        throw TclError(Obj::ref(Tcl_GetObjResult(tk_.raw())).str());
    }
    // The limit lies just below 2^63, about 9.223e18, so the cast cannot overflow. "3.9" gives 3
    // and "-3.9" gives -3.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) {
        throw TclError("integer value too large to represent");
    }
    return static_cast<long long>(std::trunc(number));
}

bool Variable::get_bool() const {
    Obj value(get());
    int flag = 0;
    if (Tcl_GetBooleanFromObj(tk_.raw(), value.get(), &flag) != TCL_OK) {
        throw TclError(Obj::ref(Tcl_GetObjResult(tk_.raw())).str());
    }
    return flag != 0;
}

Variable::TraceHandle& Variable::TraceHandle::operator=(TraceHandle&& other) noexcept {
    if (this != &other) {
        // Ends the trace held so far; otherwise its function would go on being called with no
        // handle to stop it.
        reset();
        trace_ = std::move(other.trace_);
    }
    return *this;
}

void Variable::TraceHandle::reset() noexcept {
    // The lock fails when the variable has gone first, and then nothing is left to end.
    if (auto trace = trace_.lock()) {
        trace->fn = nullptr;
    }
    trace_.reset();
}

Variable::TraceHandle Variable::trace_write(std::function<void()> fn) {
    tk_.check_thread();
    auto trace = std::make_shared<Trace>(Trace{&tk_, std::move(fn)});
    if (Tcl_TraceVar2(tk_.raw(), name_.c_str(), nullptr, kTraceFlags, trace_proc, trace.get()) !=
        TCL_OK) {
        throw TclError(Obj::ref(Tcl_GetObjResult(tk_.raw())).str());
    }
    // Keeps the Trace alive at the address Tcl was given.
    traces_.push_back(trace);
    return TraceHandle(trace);
}

}  // namespace portolan::tk
