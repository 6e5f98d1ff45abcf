/*
 * Spawns openbox as a child process and keeps its pid, which the destructor uses to terminate and
 * reap it.
 */
#include "tests/main/window_manager.h"

#include <sys/wait.h>

#include <spawn.h>
#include <csignal>
#include <string>
#include <vector>

extern char** environ;

namespace portolan::test {

bool WindowManager::start() {
    std::vector<std::string> argv{"openbox", "--sm-disable"};
    std::vector<char*> args;
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, "openbox", nullptr, nullptr, args.data(), environ) != 0) {
        // A failed spawn leaves the pid unspecified; -1 keeps the destructor from signalling an
        // unrelated process.
        pid_ = -1;
        return false;
    }
    return true;
}

WindowManager::~WindowManager() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

}  // namespace portolan::test
