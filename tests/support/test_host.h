// Loopback addresses of this test process's own, so that two test runs side by side (a second
// checkout, CI next to a developer's run) never bind the same address and port.
#pragma once

#include <string>

namespace portolan::testing {

// "127.A.B." with A.B this process's own, derived from its id; A is never 0, so no address falls
// in 127.0.0.0/16, where real services and the program's default device live. Any program of the
// suite (a test, a benchmark) may take hundreds of devices on it without meeting another's.
const std::string& test_subnet();

// test_subnet() + n, for n in 1..254.
std::string test_host(int n);

}  // namespace portolan::testing
