// The one-line error text of what a call throws ("" when it succeeds).
#pragma once

#include <exception>
#include <string>

#include "core/errors.h"

namespace portolan::test {

template <typename F>
std::string error_of(F&& call) {
    try {
        call();
    } catch (...) {
        return format_exception(std::current_exception());
    }
    return "";
}

}  // namespace portolan::test
