#include "ui/tk/notifier.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <tcl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/unique_fd.h"

namespace portolan::tk {

namespace {

struct FileHandler {
    int fd = -1;
    int mask = 0;   // what the owner asked for
    int ready = 0;  // what the last wait found and no event has handed over yet
    Tcl_FileProc* proc = nullptr;
    ClientData data = nullptr;
};

struct ThreadNotifier {
    std::vector<FileHandler> handlers;
    std::vector<pollfd> polled;  // kept between waits so a wait allocates nothing
    UniqueFd wake;               // an eventfd other threads (and signal handlers) write to
};

struct FileEvent {
    Tcl_Event header;  // first: Tcl sees the event through it
    int fd;
};

// Tcl's file-handler calls carry no notifier data, so each thread finds its own here; it is set
// by the thread's init, on that thread, and lives until the thread ends or inits again.
thread_local std::unique_ptr<ThreadNotifier> this_thread;

FileHandler* find_handler(ThreadNotifier& notifier, int fd) {
    for (FileHandler& handler : notifier.handlers) {
        if (handler.fd == fd) {
            return &handler;
        }
    }
    return nullptr;
}

ClientData init_notifier() {
    auto notifier = std::make_unique<ThreadNotifier>();
    notifier->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!notifier->wake) {
        Tcl_Panic("cannot make the event loop's wake-up descriptor (errno %d)", errno);
    }
    this_thread = std::move(notifier);
    return this_thread.get();
}

// Tcl drops the thread from its alert list only after this returns, so an alert from another
// thread may still reach the record: it is emptied, not freed.
void finalize_notifier(ClientData) {
    if (this_thread) {
        this_thread->handlers.clear();
        this_thread->polled.clear();
    }
}

// Called from other threads (Tcl_ThreadAlert) and from Tcl_AsyncMark, which a signal handler may
// call: a write to an eventfd is safe in both.
void alert_notifier(ClientData data) {
    auto* notifier = static_cast<ThreadNotifier*>(data);
    const std::uint64_t one = 1;
    // A full counter already holds a wake-up.
    (void)!::write(notifier->wake.get(), &one, sizeof one);
}

void set_timer(const Tcl_Time*) {
    // The next timer reaches the wait as its time-out; nothing is armed in between.
}

void service_mode_hook(int) {}

void create_file_handler(int fd, int mask, Tcl_FileProc* proc, ClientData data) {
    if (!this_thread) {
        return;
    }
    FileHandler* handler = find_handler(*this_thread, fd);
    if (handler == nullptr) {
        this_thread->handlers.push_back(FileHandler{fd, 0, 0, nullptr, nullptr});
        handler = &this_thread->handlers.back();
    }
    handler->mask = mask;
    handler->proc = proc;
    handler->data = data;
}

void delete_file_handler(int fd) {
    if (!this_thread) {
        return;
    }
    auto& handlers = this_thread->handlers;
    for (auto it = handlers.begin(); it != handlers.end(); ++it) {
        if (it->fd == fd) {
            handlers.erase(it);
            return;
        }
    }
}

// Runs a file's handler when its event comes off Tcl's queue; a handler deleted or changed in the
// meantime gets only what it still asks for.
int file_event_proc(Tcl_Event* event, int flags) {
    if ((flags & TCL_FILE_EVENTS) == 0) {
        return 0;
    }
    if (!this_thread) {
        return 1;
    }
    const int fd = reinterpret_cast<FileEvent*>(event)->fd;
    FileHandler* handler = find_handler(*this_thread, fd);
    if (handler == nullptr) {
        return 1;
    }
    const int mask = handler->ready & handler->mask;
    handler->ready = 0;
    if (mask != 0) {
        // The handler may add or delete handlers: nothing of the list is used after the call.
        Tcl_FileProc* proc = handler->proc;
        ClientData data = handler->data;
        proc(data, mask);
    }
    return 1;
}

int poll_events(int mask) {
    short events = 0;
    if ((mask & TCL_READABLE) != 0) {
        events |= POLLIN;
    }
    if ((mask & TCL_WRITABLE) != 0) {
        events |= POLLOUT;
    }
    if ((mask & TCL_EXCEPTION) != 0) {
        events |= POLLPRI;
    }
    return events;
}

// What a poll result means to a handler: an error or a hang-up reads (and writes) as ready, so
// the handler meets the failure on its next call instead of the loop spinning around it.
int ready_mask(short revents, int mask) {
    int ready = 0;
    if ((revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
        ready |= TCL_READABLE;
    }
    if ((revents & (POLLOUT | POLLERR | POLLNVAL)) != 0) {
        ready |= TCL_WRITABLE;
    }
    if ((revents & POLLPRI) != 0) {
        ready |= TCL_EXCEPTION;
    }
    return ready & mask;
}

int timeout_ms(const Tcl_Time* time) {
    if (time == nullptr) {
        return -1;
    }
    if (time->sec < 0 || (time->sec == 0 && time->usec <= 0)) {
        return 0;
    }
    // Rounded up: a wait that ends before its timer is due only comes back to wait again.
    const long long ms = static_cast<long long>(time->sec) * 1000 + (time->usec + 999) / 1000;
    return ms > 24LL * 3600 * 1000 ? 24 * 3600 * 1000 : static_cast<int>(ms);
}

int wait_for_event(const Tcl_Time* time) {
    if (!this_thread) {
        return -1;
    }
    ThreadNotifier& notifier = *this_thread;
    std::vector<pollfd>& polled = notifier.polled;
    polled.clear();
    polled.push_back(pollfd{notifier.wake.get(), POLLIN, 0});
    for (const FileHandler& handler : notifier.handlers) {
        polled.push_back(pollfd{handler.fd, static_cast<short>(poll_events(handler.mask)), 0});
    }
    const int found = ::poll(polled.data(), polled.size(), timeout_ms(time));
    if (found <= 0) {
        // A signal (EINTR) or the time-out: Tcl's loop looks at its timers and comes back.
        return 0;
    }
    if ((polled[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        (void)!::read(notifier.wake.get(), &count, sizeof count);
    }
    // The list is unchanged since the poll: no handler ran in between.
    for (std::size_t i = 1; i < polled.size(); ++i) {
        FileHandler& handler = notifier.handlers[i - 1];
        const int ready = ready_mask(polled[i].revents, handler.mask);
        if (ready == 0) {
            continue;
        }
        // One event per file on the queue at a time; a second finding joins the first.
        if (handler.ready == 0) {
            auto* event = reinterpret_cast<FileEvent*>(Tcl_Alloc(sizeof(FileEvent)));
            event->header.proc = file_event_proc;
            event->header.nextPtr = nullptr;
            event->fd = handler.fd;
            Tcl_QueueEvent(&event->header, TCL_QUEUE_TAIL);
        }
        handler.ready = ready;
    }
    return 1;
}

}  // namespace

void install_notifier() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Tcl keeps what it is given for the process's lifetime.
        static Tcl_NotifierProcs procs{};
        procs.setTimerProc = set_timer;
        procs.waitForEventProc = wait_for_event;
        procs.createFileHandlerProc = create_file_handler;
        procs.deleteFileHandlerProc = delete_file_handler;
        procs.initNotifierProc = init_notifier;
        procs.finalizeNotifierProc = finalize_notifier;
        procs.alertNotifierProc = alert_notifier;
        procs.serviceModeHookProc = service_mode_hook;
        Tcl_SetNotifier(&procs);
    });
}

}  // namespace portolan::tk
