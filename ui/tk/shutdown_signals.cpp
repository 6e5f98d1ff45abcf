#include "ui/tk/shutdown_signals.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <tcl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace portolan::tk {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal handler and Xlib's lost-connection handler get no user data: what they need lives
// here, written before the handler is installed.
std::atomic<int> signal_pipe{-1};

struct DisplayLost {
    std::function<void()> last_step;
    int status = 0;
    std::thread::id loop_thread;
};
DisplayLost display_lost;
std::atomic<bool> display_lost_set{false};

void on_signal(int number) {
    const int saved = errno;
    const int fd = signal_pipe.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(number);
        // A full pipe already holds a request to end; losing this one changes nothing.
        (void)!::write(fd, &byte, 1);
    }
    errno = saved;
}

int on_io_error(Display*) {
    // The tray's own connection breaks at the same moment; only the event loop's thread, which
    // owns the window and the rows, runs the last step. Any other thread waits for it to end the
    // process (returning would let Xlib end it at once).
    if (!display_lost_set.load() || std::this_thread::get_id() != display_lost.loop_thread) {
        for (;;) {
            ::pause();
        }
    }
    try {
        display_lost.last_step();
    } catch (...) {
        std::fputs("the last step after the lost display failed\n", stderr);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::quick_exit(display_lost.status);
}

}  // namespace

ShutdownSignals::ShutdownSignals(Interp& tk, std::function<void(int)> on_signal_fn)
    : on_signal_(std::move(on_signal_fn)), tk_(tk) {
    tk_.check_thread();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw OSError(errno, "pipe");
    }
    read_.reset(fds[0]);
    write_.reset(fds[1]);
    signal_pipe.store(write_.get());
    Tcl_CreateFileHandler(read_.get(), TCL_READABLE, &ShutdownSignals::readable, this);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals) {
        ::sigaction(number, &action, nullptr);
    }
}

ShutdownSignals::~ShutdownSignals() {
    for (const int number : kSignals) {
        ::signal(number, SIG_DFL);
    }
    signal_pipe.store(-1);
    Tcl_DeleteFileHandler(read_.get());
}

void ShutdownSignals::readable(void* data, int) {
    auto* self = static_cast<ShutdownSignals*>(data);
    unsigned char bytes[16];
    const ssize_t got = ::read(self->read_.get(), bytes, sizeof bytes);
    if (got <= 0) {
        return;
    }
    // Several signals in a row ask for the same thing once.
    try {
        self->on_signal_(bytes[0]);
    } catch (...) {
        self->tk_.report_error("shutdown signal: " + format_exception(std::current_exception()));
    }
}

void on_display_lost(std::function<void()> last_step, int status) {
    display_lost_set.store(false);
    display_lost.last_step = std::move(last_step);
    display_lost.status = status;
    display_lost.loop_thread = std::this_thread::get_id();
    display_lost_set.store(true);
    XSetIOErrorHandler(on_io_error);
}

}  // namespace portolan::tk
