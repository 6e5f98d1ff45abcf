/*
 * Builds a throwaway environment on disk and in the process's variables, then runs external
 * programs inside it. A Workspace has to exist before pairs are made or a program is started,
 * because children take their folders from the environment it sets, and it has to outlive them.
 * Program owns one spawned process and its group, while the Modbus helpers each run a short-lived
 * master to its end and turn its exit code and text into a result. Failures in setting up throw;
 * failures of a Modbus run come back as values, so that a test can retry or report them.
 */
#include "tests/integration/e2e_rig.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "comports/setupc.h"
#include "platform/comdir/pair_records.h"
#include "platform/process/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

extern char** environ;

namespace portolan::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The constructor looks each of these up in its table of values with at(), so a name added here
// needs an entry there too, or the constructor throws.
const char* const kPrivateVars[] = {"APPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                    "PORTOLAN_COM_DIR"};

// Keeps an unset variable apart from one set to empty text, which the restoring code needs to put
// back exactly what was there.
std::optional<std::string> env_value(const char* name) {
    const char* value = ::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Looks in fixed folders rather than in PATH; the first executable found wins, and "" means there
// is none.
std::string mbpoll_path() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const fs::path path = fs::path(dir) / "mbpoll";
        if (::access(path.c_str(), X_OK) == 0) {
            return path.string();
        }
    }
    return "";
}

// A read of `count` registers, or a write when `count` is none (the values follow the port).
std::vector<std::string> mbpoll_args(const fs::path& port, int first, std::optional<int> count,
                                     const std::string& parity) {
    // Any parity other than "E" or "O" is passed on as none.
    const std::string parity_name = parity == "E" ? "even" : parity == "O" ? "odd" : "none";
    // -0: 0-based register numbers as on the wire; -o: a one-second answer time-out.
    std::vector<std::string> args = {"mbpoll",    "-m", "rtu", "-a", "1",  "-b",
                                     "9600",      "-d", "8",   "-s", "1",  "-P",
                                     parity_name, "-t", "4",   "-0", "-r", std::to_string(first),
                                     "-o",        "1"};
    // The -1 makes mbpoll poll once and exit; without it a read would repeat until the time-out
    // kills it.
    if (count) {
        for (const std::string& arg :
             {std::string("-c"), std::to_string(*count), std::string("-1")}) {
            args.push_back(arg);
        }
    }
    // The port closes the options: a write appends its values after it, and mbpoll reads what
    // follows the port as data to write.
    args.push_back(port.string());
    return args;
}

}  // namespace

std::string portolan_program() {
    const std::string path = PORTOLAN_PROGRAM_PATH;
    return ::access(path.c_str(), X_OK) == 0 ? path : "";
}

std::string setupc_program() {
    return PORTOLAN_SETUPC_PATH;
}

Workspace::Workspace() {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
    // string afterwards holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "portolan-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    // Must be set before com_dir() is used, which builds its path from it.
    root_ = pattern;
    fs::create_directories(root_ / "appdata" / "Portolan");
    fs::create_directories(root_ / "data");
    fs::create_directories(com_dir());
    const std::map<std::string, fs::path> values = {{"APPDATA", root_ / "appdata"},
                                                    {"XDG_CONFIG_HOME", root_ / "appdata"},
                                                    {"XDG_DATA_HOME", root_ / "data"},
                                                    {"PORTOLAN_COM_DIR", com_dir()}};
    for (const char* name : kPrivateVars) {
        // The old value is saved before it is overwritten; the destructor has no other source for
        // it.
        saved_env_[name] = env_value(name);
        ::setenv(name, values.at(name).c_str(), 1);
    }
}

// The order matters: relays are ended while the private variables are still set and the folder
// still exists, then the variables are restored, and the folder goes last.
Workspace::~Workspace() {
    // Pairs outlive the program that made them, as driver pairs do: end their relays here.
    for (const auto& file : platform::list_pair_records()) {
        if (!file.live) {
            continue;
        }
        const auto pid = static_cast<pid_t>(file.record.relay_pid);
        ::kill(pid, SIGTERM);
        const fs::path path = file.path;
        // The record file's disappearance is taken as the sign that the relay ended. A relay that
        // keeps its file for three seconds after SIGTERM is killed outright.
        if (!testing::wait_until([&path] { return !fs::exists(path); }, std::chrono::seconds(3))) {
            ::kill(pid, SIGKILL);
        }
    }
    for (const auto& [name, value] : saved_env_) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    // The error code form reports a failed removal without throwing, as an exception leaving a
    // destructor would end the process.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void Workspace::make_pair(const std::string& user, const std::string& bridge) {
    const fs::path out = root_ / ("setupc_" + user + ".log");
    const SetupcRunResult result =
        run_setupc(setupc_program(),
                   {"--silent", "--wait", "20", "--output", out.string(), "install",
                    "PortName=" + user + ",EmuBR=no", "PortName=" + bridge + ",EmuBR=no"},
                   30);
    // A zero exit code is not enough: both port paths must also exist, since the tests open them
    // next. The message gathers the tool's output and its log file, because the folder is deleted
    // with the workspace.
    if (result.returncode != 0 || !fs::exists(com_path(user)) || !fs::exists(com_path(bridge))) {
        throw std::runtime_error("the pair tool did not make " + user + "/" + bridge + ": " +
                                 result.stdout_text + result.stderr_text +
                                 testing::read_bytes(out));
    }
}

std::vector<std::string> write_config(const fs::path& path, const std::string& setupc,
                                      const std::vector<Row>& rows) {
    nlohmann::ordered_json ports = nlohmann::ordered_json::array();
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        char id[33];
        // Three letters and 29 zero-padded digits make 32 characters, and the 33rd byte is the
        // terminator. The first row gets "e2e", 28 zeros and "1", so ids are unique and repeat
        // from run to run.
        std::snprintf(id, sizeof id, "e2e%029zu", i + 1);
        ids.emplace_back(id);
        ports.push_back({{"id", id},
                         {"name", row.name},
                         {"enabled", row.enabled},
                         {"host", row.host},
                         {"web_password", row.web_password},
                         {"tcp_port", row.tcp_port},
                         {"user_com", row.user_com},
                         {"bridge_com", row.bridge_com},
                         {"baud", 9600},
                         {"data_bits", 8},
                         {"parity", row.parity},
                         {"stop_bits", 1},
                         {"idle_timeout_sec", 300},
                         {"last_running", false},
                         {"auto_start_bridge", false},
                         {"auto_configure_wt32", false},
                         {"disable_wt32_on_stop", false}});
    }
    // The ordered JSON type writes the keys in the order given here instead of sorting them.
    const nlohmann::ordered_json doc = {{"setupc_path", setupc}, {"ports", ports}};
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and a program started next reads it whole.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << doc.dump(2);
    return ids;
}

Program::Program(std::vector<std::string> args, const fs::path& output_file)
    : output_file_(output_file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // File actions run in the order added: standard output must be open on the file before
    // standard error is duplicated from it. Sharing one open file also keeps the two from
    // overwriting each other.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered as the child's own pid, which is why the negative of pid_
    // later addresses the program and the children that stayed in its group.
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> argv;
    // The pointers lead into args, which stays alive until the constructor returns; the list must
    // end with a null pointer.
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, args.at(0).c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number instead of setting errno. After this throw the
    // destructor does not run, so both spawn objects are released above.
    if (rc != 0) {
        throw std::system_error(rc, std::generic_category(), "posix_spawn " + args.at(0));
    }
}

Program::~Program() {
    // Once the program was reaped its pid may be given to another process, so it is signalled and
    // waited for only while unreaped.
    if (pid_ > 0 && !reaped_) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // Anything the program left in its group. While such a process lives, the group's number
    // cannot be given to another group, so the signal reaches only what the program left.
    if (pid_ > 0 && !group_left().empty()) {
        ::kill(-pid_, SIGKILL);
    }
}

// Gives the status once: a call after the program was reaped returns none at once, the same answer
// as a time-out, so callers should keep the first result. A program killed by signal 9 gives 137.
std::optional<int> Program::wait_exit(std::chrono::milliseconds limit) {
    if (reaped_) {
        return std::nullopt;
    }
    std::optional<int> code;
    testing::wait_until(
        [&] {
            int status = 0;
            // WNOHANG makes waitpid return 0 while the program still runs, so the polling limit
            // holds.
            if (::waitpid(pid_, &status, WNOHANG) != pid_) {
                return false;
            }
            reaped_ = true;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        limit, std::chrono::milliseconds(20));
    return code;
}

std::string Program::group_left() const {
    std::string left;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit names in /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat_file(entry.path() / "stat");
        std::string line;
        std::getline(stat_file, line);
        // The name in parentheses may itself hold spaces or parentheses, so the last one ends it:
        // "42 (a) b) S 1 42" leaves "S 1 42", read as state, parent and group. A process that
        // vanished meanwhile gives an empty line and is skipped.
        const auto close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        long ppid = 0;
        long pgrp = 0;
        rest >> state >> ppid >> pgrp;
        if (pgrp == pid_ && state != "Z") {
            left += line.substr(0, close + 1) + " " + state + "\n";
        }
    }
    return left;
}

std::string Program::output() const {
    return testing::read_bytes(output_file_);
}

bool have_mbpoll() {
    return !mbpoll_path().empty();
}

std::optional<std::vector<std::uint16_t>> mbpoll_read(const fs::path& port, int first, int count,
                                                      const std::string& parity) {
    platform::ProcessOutput out;
    try {
        out = platform::run_process(mbpoll_path(), mbpoll_args(port, first, count, parity), "/",
                                    std::chrono::seconds(5), "mbpoll hangs");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (out.exit_code != 0) {
        return std::nullopt;
    }
    // Value lines look like "[256]: \t1234".
    std::map<int, std::uint16_t> seen;
    std::istringstream lines(out.out);
    for (std::string text; std::getline(lines, text);) {
        if (text.empty() || text[0] != '[') {
            continue;
        }
        const auto close = text.find("]:");
        if (close == std::string::npos) {
            continue;
        }
        try {
            // For "[256]: \t1234" the closing bracket is at 4, so the three characters from 1 give
            // 256; stol skips the blanks and stops after the last digit, ignoring any text behind
            // the number.
            const int reg = std::stoi(text.substr(1, close - 1));
            const long value = std::stol(text.substr(close + 2));
            seen[reg] = static_cast<std::uint16_t>(value);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    std::vector<std::uint16_t> values;
    // All or nothing: one missing register makes the whole read fail, so a caller never gets a
    // shortened list with shifted values. Registers outside the asked range are ignored.
    for (int reg = first; reg < first + count; ++reg) {
        const auto it = seen.find(reg);
        if (it == seen.end()) {
            return std::nullopt;
        }
        values.push_back(it->second);
    }
    return values;
}

bool mbpoll_write(const fs::path& port, int first, const std::vector<std::uint16_t>& values,
                  const std::string& parity) {
    // One value is written with function 6, several with function 16.
    std::vector<std::string> args = mbpoll_args(port, first, std::nullopt, parity);
    for (const std::uint16_t value : values) {
        args.push_back(std::to_string(value));
    }
    try {
        const auto out = platform::run_process(mbpoll_path(), args, "/", std::chrono::seconds(5),
                                               "mbpoll hangs");
        // Success needs both the zero exit code and the confirmation text in the output.
        return out.exit_code == 0 && out.out.find("Written") != std::string::npos;
    } catch (const std::exception&) {
        return false;
    }
}

platform::ProcessOutput run_pymodbus_master(const std::string& python, const fs::path& port,
                                            const std::string& format,
                                            const std::vector<std::string>& steps) {
    // The program name comes first, as argument zero. The format must have three characters, split
    // one by one: "8E1" becomes "8", "E", "1".
    std::vector<std::string> args = {python,
                                     PORTOLAN_PYMODBUS_MASTER,
                                     port.string(),
                                     format.substr(0, 1),
                                     format.substr(1, 1),
                                     format.substr(2, 1)};
    args.insert(args.end(), steps.begin(), steps.end());
    try {
        return platform::run_process(python, args, "/", std::chrono::seconds(30),
                                     "the pymodbus master hangs");
    } catch (const std::exception& e) {
        // Exit code -1 stands for a run that ended in an exception, such as the time-out, with the
        // reason in the error text.
        return {-1, "", e.what()};
    }
}

}  // namespace portolan::e2e
