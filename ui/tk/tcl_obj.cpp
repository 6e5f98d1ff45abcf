/*
 * Turns C++ values into Tcl values and manages their reference counts: the value constructors and
 * the list builders make a Tcl value, then delegate to the adopting constructor, which takes the
 * one reference that the destructor gives back.
 */
#include "ui/tk/tcl_obj.h"

#include <tcl.h>

#include <climits>
#include <utility>

#include "ui/tk/notifier.h"

namespace portolan::tk {

namespace {

// Tcl's allocator and encodings are set up once per process before the first value is made.
void tcl_ready() {
    static const bool ready = [] {
        // The notifier must be in place before Tcl_FindExecutable, which starts Tcl's own
        // subsystems.
        install_notifier();
        Tcl_FindExecutable(nullptr);
        return true;
    }();
    (void)ready;
}

Tcl_Obj* text_obj(std::string_view text) {
    tcl_ready();
    return Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
}

Tcl_Obj* list_obj(const Obj* first, std::size_t count) {
    tcl_ready();
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (std::size_t i = 0; i < count; ++i) {
        // The list takes its own reference to each element, so the given items may go afterwards.
        Tcl_ListObjAppendElement(nullptr, list, first[i].get());
    }
    return list;
}

}  // namespace

Obj::Obj(Tcl_Obj* obj, Adopt) noexcept : obj_(obj) {
    // A newly made value has count 0 and goes to 1 here; one that came through ref() gains a
    // reference beside those it has.
    Tcl_IncrRefCount(obj_);
}

Obj::Obj() : Obj(text_obj({}), Adopt{}) {}
Obj::Obj(const char* text) : Obj(text_obj(text != nullptr ? text : ""), Adopt{}) {}
Obj::Obj(std::string_view text) : Obj(text_obj(text), Adopt{}) {}
Obj::Obj(const std::string& text) : Obj(text_obj(text), Adopt{}) {}
Obj::Obj(int value) : Obj((tcl_ready(), Tcl_NewIntObj(value)), Adopt{}) {}
Obj::Obj(long value) : Obj((tcl_ready(), Tcl_NewWideIntObj(value)), Adopt{}) {}
Obj::Obj(long long value) : Obj((tcl_ready(), Tcl_NewWideIntObj(value)), Adopt{}) {}
Obj::Obj(double value) : Obj((tcl_ready(), Tcl_NewDoubleObj(value)), Adopt{}) {}

Obj Obj::list(std::initializer_list<Obj> items) {
    return Obj(list_obj(items.begin(), items.size()), Adopt{});
}

Obj Obj::list(const std::vector<Obj>& items) {
    return Obj(list_obj(items.data(), items.size()), Adopt{});
}

Obj Obj::ref(Tcl_Obj* obj) {
    return obj != nullptr ? Obj(obj, Adopt{}) : Obj();
}

Obj::Obj(const Obj& other) : obj_(other.obj_) {
    Tcl_IncrRefCount(obj_);
}

Obj::Obj(Obj&& other) noexcept : obj_(other.obj_) {
    // Null marks a moved-from object: it can be destroyed, assigned to or read as empty text, but
    // copying needs a live value.
    other.obj_ = nullptr;
}

Obj& Obj::operator=(Obj other) noexcept {
    // The parameter is already a copy or a moved value, so the swap leaves the old value in it to
    // be released on return.
    std::swap(obj_, other.obj_);
    return *this;
}

Obj::~Obj() {
    if (obj_ != nullptr) {
        Tcl_DecrRefCount(obj_);
    }
}

std::string Obj::str() const {
    if (obj_ == nullptr) {
        return {};
    }
    int length = 0;
    const char* text = Tcl_GetStringFromObj(obj_, &length);
    return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace portolan::tk
