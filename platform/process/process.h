// Runs a program to its end with both of its outputs captured.
//
// The program is started directly (no shell) with the given argument list, in the given working
// folder, with standard input from /dev/null and in a process group of its own. Its standard
// output and standard error are read together, so neither pipe can fill up and stall it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace portolan::platform {

struct ProcessOutput {
    int exit_code = 0;  // the exit status; minus the signal number when a signal ended it
    std::string out;    // standard output, bytes as written
    std::string err;    // standard error, bytes as written
};

// Runs `program` with `argv` (argv[0] included) in `working_dir` and waits until it has ended and
// both outputs are closed. When `timeout` runs out first, the program and its process group are
// killed and TimeoutError is thrown with `timeout_message`. A program that cannot be started
// throws the operating system's error (FileNotFoundError when it does not exist).
ProcessOutput run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& argv,
                          const std::filesystem::path& working_dir,
                          std::chrono::milliseconds timeout, const std::string& timeout_message);

}  // namespace portolan::platform
