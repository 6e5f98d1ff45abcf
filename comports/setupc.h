// The virtual pair tool setupc.exe: where a usable copy lies, and running it hidden with its
// output captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace portolan {

// The finished run of the tool. Output texts are UTF-8 with LF line ends; a stream that is not
// valid UTF-8 gives "".
struct SetupcRunResult {
    int returncode = 0;
    std::string stdout_text;
    std::string stderr_text;
};

// The path of the first usable setupc.exe, or "" when there is none. Candidates in order: the
// program folder's drivers tree (preferred variants first), its tools tree, the com0com folder
// under $ProgramFiles and $ProgramFiles(x86), then each folder of $PATH. Never fails.
std::string find_setupc_nearby();
// The same search for a given program folder.
std::string find_setupc_nearby(const std::filesystem::path& program_dir);

// Whether the candidate is named setupc.exe (any letter case) and setup.dll lies beside it. Does
// not test the candidate itself. Throws the operating system's error when the test cannot be made.
bool setupc_candidate_is_usable(const std::filesystem::path& candidate);

// Runs the tool (path trimmed) with `args` in its own folder and waits at most `timeout` seconds.
// Throws FileNotFoundError when nothing exists at the path ("<path>") or it is no usable tool
// ("<path> requires setup.dll in the same directory"), TimeoutError after the run was ended, and
// the operating system's error when it cannot be started. The exit code is not judged.
SetupcRunResult run_setupc(const std::string& setupc_path, const std::vector<std::string>& args,
                           int timeout = 30);

}  // namespace portolan
