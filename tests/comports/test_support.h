// Small helpers of the comports tests: temporary folders, files and environment variables that
// put themselves back, folders removed however the test ends, and whether a process the tool
// started still runs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/unique_fd.h"
#include "tests/support/temp_dir.h"

namespace portolan::testing {

// Writes `text` to `path` (parents created); executable when asked.
inline void write_file(const std::filesystem::path& path, const std::string& text,
                       bool executable = false) {
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    if (executable) {
        ::chmod(path.c_str(), 0755);
    }
}

// Sets (or unsets, with nullopt) an environment variable for the life of the object.
class EnvVar {
  public:
    EnvVar(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = ::getenv(name_.c_str())) {
            old_ = old;
        }
        set(value);
    }
    ~EnvVar() { set(old_); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// Removes folders once this process has ended, however it ended: a crash or a kill skips every
// destructor. A small shell in a session of its own waits for the end of a pipe that only this
// process holds, then removes them; the pair tool's relays whose records go with them end by
// themselves. The object's own end closes the pipe and waits for the removal.
class SweepAtExit {
  public:
    explicit SweepAtExit(const std::vector<std::filesystem::path>& folders) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        UniqueFd read_end(ends[0]);
        write_end_.reset(ends[1]);
        std::vector<std::string> args = {"/bin/sh", "-c", "cat >/dev/null; exec rm -rf -- \"$@\"",
                                         "sweep"};
        for (const auto& folder : folders) {
            args.push_back(folder.string());
        }
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, read_end.get(), 0);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        const int rc = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
        ::posix_spawnattr_destroy(&attributes);
        ::posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            throw std::runtime_error("cannot start the folder sweep");
        }
    }
    ~SweepAtExit() {
        write_end_.reset();
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    SweepAtExit(const SweepAtExit&) = delete;
    SweepAtExit& operator=(const SweepAtExit&) = delete;

  private:
    UniqueFd write_end_;
    pid_t pid_ = -1;
};

// Whether `pid` runs; a zombie waiting for its reaper counts as gone.
inline bool process_running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

}  // namespace portolan::testing
