// A counted reference to one Tcl value. Every word of a Tk call is one of these, built from a C++
// value, so no text ever passes through the Tcl parser on its way into a command.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

typedef struct Tcl_Obj Tcl_Obj;

namespace portolan::tk {

class Obj {
  public:
    Obj();  // the empty text
    Obj(const char* text);
    Obj(std::string_view text);
    Obj(const std::string& text);
    Obj(int value);
    Obj(long value);
    Obj(long long value);
    Obj(double value);
    // A Tcl list whose elements are the given values.
    static Obj list(std::initializer_list<Obj> items);
    static Obj list(const std::vector<Obj>& items);
    // Takes a new counted reference to an existing Tcl value.
    static Obj ref(Tcl_Obj* obj);

    Obj(const Obj& other);
    Obj(Obj&& other) noexcept;
    Obj& operator=(Obj other) noexcept;
    ~Obj();

    Tcl_Obj* get() const noexcept { return obj_; }
    std::string str() const;

  private:
    struct Adopt {};
    Obj(Tcl_Obj* obj, Adopt) noexcept;
    Tcl_Obj* obj_;
};

}  // namespace portolan::tk
