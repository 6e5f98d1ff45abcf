// Finding a Python 3 that has a module the tests drive a program with (pyserial, pymodbus).
#pragma once

#include <optional>
#include <string>

namespace portolan::testing {

// A Python 3 that imports `module`: the system's own first (where the distribution's packages go),
// then each one on PATH; none when no Python here has it.
std::optional<std::string> python_with(const std::string& module);

}  // namespace portolan::testing
