// A visitor built from lambdas, one per alternative of a std::variant.
#pragma once

namespace portolan {

template <class... Fns>
struct Overload : Fns... {
    using Fns::operator()...;
};

}  // namespace portolan
