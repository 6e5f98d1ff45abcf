/*
 * Finds the setupc tool and runs it with a time limit, returning its exit code and decoded output.
 * The search gathers candidates from the program's own folders, the program-files folders and
 * PATH, in that order of preference, and takes the first that exists with its library beside it. A
 * run repeats those checks on the path it is given, so a path from elsewhere is held to the same
 * conditions. The search answers an empty string when nothing fits, whereas a run throws.
 */
#include "comports/setupc.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <tuple>

#include "app/paths.h"
#include "core/errors.h"
#include "core/utf8.h"
#include "core/values.h"
#include "platform/process/process.h"

namespace portolan {

namespace fs = std::filesystem;

namespace {

// Kept in lower case because file names are lowered before they are compared with it.
const char* const kToolName = "setupc.exe";
const char* const kLibraryName = "setup.dll";

// Every file named setupc.exe (any letter case) in `dir` or below it. Folders that cannot be
// read are skipped and links to folders are not followed.
void collect_tree(const fs::path& dir, std::vector<fs::path>& found) {
    std::error_code ec;
    // A missing or unreadable folder sets the error code, and the loop then does not start; a
    // program without these folders simply yields no candidates.
    fs::directory_iterator it(dir, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code tec;
        // is_directory() follows links, so the link test is needed separately; otherwise a link
        // back to a parent folder could make the recursion loop. A link to a file is still
        // accepted.
        const bool is_link = entry.is_symlink(tec);
        const bool is_dir = entry.is_directory(tec);
        if (is_dir) {
            if (!is_link) {
                collect_tree(entry.path(), found);
            }
        } else if (lower(entry.path().filename().string()) == kToolName) {
            found.push_back(entry.path());
        }
    }
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

std::vector<fs::path> drivers_candidates(const fs::path& program) {
    std::vector<fs::path> found;
    collect_tree(program / "drivers", found);
    // Signed builds first, then 64-bit ones, then the extracted 64-bit folder, then by path.
    auto key = [](const fs::path& path) {
        const std::string l = lower(path.string());
        // Each test is negated because false sorts before true: a signed 64-bit path starts with
        // (false, false) and precedes an unsigned one with (true, false). The lowered path comes
        // last and settles ties, since directory iteration has no fixed order.
        return std::make_tuple(!contains(l, "com0com_win10_signed"), !contains(l, "/x64/"),
                               !contains(l, "/extracted/x64/"), l);
    };
    std::stable_sort(found.begin(), found.end(),
                     [&key](const fs::path& a, const fs::path& b) { return key(a) < key(b); });
    return found;
}

std::vector<fs::path> tools_candidates(const fs::path& program) {
    std::vector<fs::path> found;
    collect_tree(program / "tools", found);
    std::stable_sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return lower(a.string()) < lower(b.string());
    });
    return found;
}

// UTF-8 text with CR LF and lone CR turned into LF; "" when the bytes are not UTF-8.
std::string decode_output(const std::string& bytes) {
    if (!utf8::is_valid(bytes)) {
        return "";
    }
    std::string text;
    text.reserve(bytes.size());
    // "a\r\nb\rc" becomes "a\nb\nc": the LF after a CR is skipped so that the pair gives one line
    // break, not two.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            text.push_back('\n');
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
        } else {
            text.push_back(bytes[i]);
        }
    }
    return text;
}

}  // namespace

std::string find_setupc_nearby() {
    return find_setupc_nearby(app_base_dir());
}

std::string find_setupc_nearby(const fs::path& program) {
    std::vector<fs::path> candidates = drivers_candidates(program);
    // Appending keeps the groups in order of preference; each was sorted on its own, and the
    // combined list must not be sorted again.
    for (auto& path : tools_candidates(program)) {
        candidates.push_back(std::move(path));
    }
    for (const char* var : {"ProgramFiles", "ProgramFiles(x86)"}) {
        const char* value = std::getenv(var);
        if (value != nullptr && *value != '\0') {
            candidates.push_back(fs::path(value) / "com0com" / kToolName);
        }
    }
    const char* path_var = std::getenv("PATH");
    const std::string search = path_var == nullptr ? "" : path_var;
    for (std::size_t start = 0; start <= search.size();) {
        // When no separator is left, cut becomes the text's size and the next start lies past the
        // end, which ends the loop. "a::b" gives "a", an empty entry that is skipped, and "b".
        const auto cut = std::min(search.find(':', start), search.size());
        const std::string entry = search.substr(start, cut - start);
        if (!entry.empty()) {
            candidates.push_back(fs::path(entry) / kToolName);
        }
        start = cut + 1;
    }
    for (const auto& candidate : candidates) {
        try {
            // These checks can throw, for instance on a folder without access; the catch is inside
            // the loop so that the next candidate still gets its turn.
            if (fs::exists(candidate) && setupc_candidate_is_usable(candidate)) {
                return candidate.string();
            }
        } catch (const std::system_error&) {
            // a candidate that cannot be tested is passed over
        }
    }
    return "";
}

bool setupc_candidate_is_usable(const fs::path& candidate) {
    // The tool's name may be in any letter case, but the library is looked up exactly as spelled
    // in kLibraryName, so on a case-sensitive file system it must be lower case.
    if (lower(candidate.filename().string()) != kToolName) {
        return false;
    }
    return fs::exists(candidate.parent_path() / kLibraryName);
}

SetupcRunResult run_setupc(const std::string& setupc_path, const std::vector<std::string>& args,
                           int timeout) {
    const std::string tool = strip(setupc_path);
    std::error_code ec;
    // An error while testing the path counts as not found. The usability check below has no such
    // error code, so its file-system errors reach the caller.
    if (tool.empty() || !fs::exists(tool, ec)) {
        throw FileNotFoundError(tool);
    }
    if (!setupc_candidate_is_usable(tool)) {
        throw FileNotFoundError(tool + " requires setup.dll in the same directory");
    }
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string command;
    for (const auto& a : argv) {
        // The joined text serves only the time-out message. The process gets argv as separate
        // items, so the missing quoting around blanks does not affect the run.
        command += (command.empty() ? "" : " ") + a;
    }
    // The tool runs in its own folder, so the path is made absolute first; a relative one might be
    // resolved against that new working directory.
    const fs::path absolute = fs::absolute(tool);
    // A negative timeout is passed on as 0 seconds, though the message shows the value as given.
    auto output = platform::run_process(
        absolute, argv, absolute.parent_path(), std::chrono::seconds(std::max(timeout, 0)),
        "Command '" + command + "' timed out after " + std::to_string(timeout) + " seconds");
    // A non-zero exit code is not raised here; callers must check it themselves.
    return SetupcRunResult{output.exit_code, decode_output(output.out), decode_output(output.err)};
}

}  // namespace portolan
