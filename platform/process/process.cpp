/*
 * Starts a program with posix_spawn, collects its two output streams through pipes and turns its
 * end into an exit code. One polling loop in run_process does three jobs in turn: it reaps the
 * child without blocking, checks the deadline, and drains whichever pipe has data. It finishes
 * only when both pipes have closed and the child has been reaped. Pipe, SpawnSetup and Child
 * release their resources in destructors, so each throw on the way out also cleans up.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/errors.h"
#include "core/unique_fd.h"

extern char** environ;

namespace portolan::platform {

namespace {

// Both ends are close-on-exec, so a program started elsewhere in this process does not inherit
// them and hold a pipe open. The dup2 copies made in the child do not carry that flag.
struct Pipe {
    UniqueFd read;
    UniqueFd write;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            std::rethrow_exception(win_error("pipe"));
        }
        read.reset(fds[0]);
        write.reset(fds[1]);
    }
};

// Owns the two posix_spawn objects. Copying is deleted because two owners would destroy the same
// objects twice.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Kills and reaps a child that is still running when the runner leaves early.
struct Child {
    // Stays -1 until a spawn succeeds, which makes the destructor do nothing.
    pid_t pid = -1;
    bool reaped = false;
    int status = 0;
    ~Child() {
        if (pid > 0 && !reaped) {
            kill_group();
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    void kill_group() const {
        ::kill(-pid, SIGKILL);
        // Once reaped, the number may already belong to another process: only its group (held
        // while any of the tool's descendants live in it) is still ours to end.
        if (!reaped) {
            ::kill(pid, SIGKILL);
        }
    }
    // With WNOHANG, waitpid returns 0 while the child is still running, so reaped stays false and
    // the next pass asks again.
    void try_reap() {
        if (reaped) {
            return;
        }
        pid_t got = 0;
        while ((got = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        // ECHILD: someone else reaped it (SIGCHLD ignored); its exit status is lost.
        reaped = got == pid || (got < 0 && errno == ECHILD);
    }
};

}  // namespace

ProcessOutput run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& argv,
                          const std::filesystem::path& working_dir,
                          std::chrono::milliseconds timeout, const std::string& timeout_message) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + timeout;

    Pipe out;
    Pipe err;
    SpawnSetup setup;
    // The child carries these actions out in the order added: the pipe ends must be copied to 1
    // and 2 before everything from 3 up is closed. The folder change comes before the program is
    // executed, so a relative program path is looked up from working_dir.
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), 2);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (!working_dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&setup.actions, working_dir.c_str());
    }
    // Our own process ignores SIGPIPE; the tool gets the default dispositions and no blocked
    // signals, and a process group of its own so a time-out can end everything it started.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    // Group 0 means a new group whose id is the child's own pid; kill_group depends on that when
    // it signals -pid.
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setflags(
        &setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    // Declared after the pipes, so it is destroyed before them: on an early exit the child is
    // killed and reaped first, then the read ends close.
    Child child;
    const int rc = ::posix_spawn(&child.pid, program.c_str(), &setup.actions, &setup.attr,
                                 args.data(), environ);
    if (rc != 0) {
        // posix_spawn returns its error code, and pid has no defined value after a failure. The
        // reset keeps the destructor from signalling an unrelated process.
        child.pid = -1;
        std::rethrow_exception(win_error(program.string(), rc));
    }
    // A reader sees end of file only when the last write end is closed. If this process kept its
    // own copies, the loop would run until the time-out.
    out.write.reset();
    err.write.reset();

    ProcessOutput result;
    std::array<std::pair<Pipe*, std::string*>, 2> streams{
        {{&out, &result.out}, {&err, &result.err}}};
    for (;;) {
        std::array<pollfd, 2> fds{};
        nfds_t count = 0;
        for (auto& [pipe, sink] : streams) {
            if (pipe->read) {
                fds[count++] = pollfd{pipe->read.get(), POLLIN, 0};
            }
        }
        child.try_reap();
        // Neither condition is enough alone: a descendant can hold the pipes open after the child
        // exits, and a child can close its outputs and go on running.
        if (count == 0 && child.reaped) {
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) {
            // The destructor does nothing once the child is reaped, so this call is what ends
            // descendants that still hold a pipe.
            child.kill_group();
            throw TimeoutError(timeout_message);
        }
        // With both pipes closed only the exit is awaited: look again every few milliseconds.
        const int wait_ms = count == 0 ? static_cast<int>(std::min<long long>(left, 5))
                                       : static_cast<int>(std::min<long long>(left, 50));
        // With count 0 this is a plain sleep. The cap of 50 ms brings the loop back to try_reap
        // and the deadline even when no output arrives.
        const int ready = ::poll(fds.data(), count, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::rethrow_exception(win_error("poll"));
        }
        for (nfds_t i = 0; i < count; ++i) {
            // A closed pipe may report POLLHUP without POLLIN, so any event leads to a read, which
            // then returns 0.
            if (fds[i].revents == 0) {
                continue;
            }
            // fds holds only the open pipes, so its index is not the stream's: once standard
            // output has closed, fds[0] is standard error. Matching by descriptor finds the right
            // sink.
            for (auto& [pipe, sink] : streams) {
                if (pipe->read.get() != fds[i].fd) {
                    continue;
                }
                char buf[16384];
                const ssize_t got = ::read(pipe->read.get(), buf, sizeof buf);
                if (got > 0) {
                    sink->append(buf, static_cast<std::size_t>(got));
                } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                    pipe->read.reset();
                }
            }
        }
    }
    // An exit with status 3 gives 3; an end by SIGKILL gives -9.
    if (WIFEXITED(child.status)) {
        result.exit_code = WEXITSTATUS(child.status);
    } else if (WIFSIGNALED(child.status)) {
        result.exit_code = -WTERMSIG(child.status);
    }
    return result;
}

}  // namespace portolan::platform
