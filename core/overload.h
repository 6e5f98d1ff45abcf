// A visitor built from lambdas, one per alternative of a std::variant.
#pragma once

namespace portolan {

template <class... Fns>
struct Overload : Fns... {
    using Fns::operator()...;
};
// Spelled out for compilers without deduction from aggregate initialization (Clang 14).
template <class... Fns>
Overload(Fns...) -> Overload<Fns...>;

}  // namespace portolan
