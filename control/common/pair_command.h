// The pair tool's command line that creates one virtual pair, where the tool writes its report,
// and what of a run the log shows: shared by the interactive creation and the import's pass.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "comports/setupc.h"
#include "core/values.h"

namespace portolan {

// "setupc_<user>_<bridge>.log" in the data folder.
std::filesystem::path pair_output_file(const std::string& user_com, const std::string& bridge_com);

// The eight arguments, user side first (side A), each one argument whatever blanks it holds.
std::vector<std::string> pair_creation_args(const std::string& output_file,
                                            const std::string& user_com,
                                            const std::string& bridge_com);

// The pair tool's path as stored (`setupc_path`): its text without the blanks around it, "" when
// none is stored. The path is checked and run in this one form.
std::string stored_pair_tool(const Json& stored);

// The arguments joined by single blanks, unquoted, as the log shows them.
std::string join_args(const std::vector<std::string>& args);

// The log entries of a run's output: standard output, then standard error, each trimmed and only
// when the tool wrote anything there (blanks alone give an empty entry).
std::vector<std::string> tool_output_lines(const SetupcRunResult& run);

}  // namespace portolan
