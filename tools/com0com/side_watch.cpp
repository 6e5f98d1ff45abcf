/*
 * Turns inotify's open and close reports on two terminal nodes into a queue of side events, oldest
 * first. The constructor sets both watches or gives up the descriptor, and without a descriptor
 * both reading calls return at once and leave the queue as it was. The waiting call only adds a
 * poll in front of the draining one.
 */
#include "tools/com0com/side_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace portolan::com0com {

SideWatch::SideWatch(const std::array<std::string, 2>& paths)
    : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (std::size_t i = 0; i < paths.size() && inotify_; ++i) {
        watches_[i] = ::inotify_add_watch(inotify_.get(), paths[i].c_str(),
                                          IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
        if (watches_[i] < 0) {
            inotify_.reset();  // one side unwatched would stay free for good
        }
    }
}

void SideWatch::read_events(std::deque<SideEvent>& events) {
    if (!inotify_) {
        return;
    }
    for (;;) {
        // The kernel packs whole event records into the buffer, and they are read in place, hence
        // the alignment.
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        for (const char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + event->len;
            // An overflow record belongs to no watch, so it must be caught before the descriptors
            // are compared. It is queued in its place among the others.
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                events.push_back({SideEvent::Kind::lost, 0});
                continue;
            }
            for (std::size_t i = 0; i < watches_.size(); ++i) {
                if (event->wd != watches_[i]) {
                    continue;
                }
                if ((event->mask & IN_OPEN) != 0) {
                    events.push_back({SideEvent::Kind::opened, i});
                }
                if ((event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0) {
                    events.push_back({SideEvent::Kind::closed, i});
                }
            }
        }
    }
}

void SideWatch::wait_events(std::deque<SideEvent>& events, std::chrono::milliseconds timeout) {
    if (!inotify_) {
        return;
    }
    // A timeout or a failed poll, an interrupted one included, adds nothing, so the caller cannot
    // tell them apart.
    pollfd p{inotify_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) > 0) {
        read_events(events);
    }
}

}  // namespace portolan::com0com
