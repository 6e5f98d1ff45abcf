/*
 * Probes interpreters by running them: each executable candidate imports the module in a child
 * process, and the first to exit with 0 is returned.
 */
#include "tests/support/python_with.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <vector>

#include "platform/process/process.h"

namespace portolan::testing {

std::optional<std::string> python_with(const std::string& module) {
    std::vector<std::string> candidates = {"/usr/bin/python3"};
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');) {
            candidates.push_back(dir + "/python3");
        }
    }
    // With /usr/bin on PATH the same interpreter is listed twice; the repeat only costs a second
    // probe.
    for (const std::string& python : candidates) {
        if (::access(python.c_str(), X_OK) != 0) {
            continue;
        }
        try {
            // `module` is pasted into the -c code, so it must be the import name: "serial" runs
            // "import serial".
            if (platform::run_process(python, {python, "-c", "import " + module}, "/",
                                      std::chrono::seconds(20), "python hangs")
                    .exit_code == 0) {
                return python;
            }
        } catch (const std::exception&) {
            // A Python that cannot be run is as good as none: the next one is tried.
        }
    }
    return std::nullopt;
}

}  // namespace portolan::testing
