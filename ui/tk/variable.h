// A global Tcl variable owned by C++: the text, integer and boolean variables that widgets show
// (-textvariable, -variable) and that forms read back. Values are set and read as Tcl values, never
// through a script. A Variable must not outlive its Interp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/tk/interp.h"

namespace portolan::tk {

class Variable {
  public:
    explicit Variable(Interp& tk, std::string_view initial = {});
    ~Variable();
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

    // The global name to give a widget's -textvariable or -variable option.
    const std::string& name() const noexcept { return name_; }

    std::string get() const;
    void set(std::string_view value);
    void set(long long value);
    // The integer of the value: an integer text as it is, a finite decimal number cut toward zero;
    // any other text (the empty text included) throws TclError.
    long long get_int() const;
    // The boolean of the value by Tcl's rules (1/0, true/false, yes/no, on/off); else TclError.
    bool get_bool() const;

    struct Trace;  // one registered write trace (internal)

    // Ends a write trace when it goes: an owner that may die before the variable keeps it.
    class TraceHandle {
      public:
        TraceHandle() = default;
        explicit TraceHandle(std::weak_ptr<Trace> trace) : trace_(std::move(trace)) {}
        TraceHandle(TraceHandle&&) noexcept = default;
        TraceHandle& operator=(TraceHandle&& other) noexcept;
        ~TraceHandle() { reset(); }
        void reset() noexcept;

      private:
        std::weak_ptr<Trace> trace_;
    };

    // Calls `fn` after every write of the variable, until the handle or the variable goes.
    [[nodiscard]] TraceHandle trace_write(std::function<void()> fn);

  private:
    Interp& tk_;
    std::string name_;
    std::vector<std::shared_ptr<Trace>> traces_;
};

}  // namespace portolan::tk
