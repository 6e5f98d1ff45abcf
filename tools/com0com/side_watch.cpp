#include "tools/com0com/side_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace portolan::com0com {

SideWatch::SideWatch(const std::array<std::string, 2>& paths)
    : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (std::size_t i = 0; i < paths.size() && inotify_; ++i) {
        watches_[i] = ::inotify_add_watch(inotify_.get(), paths[i].c_str(), IN_OPEN);
        if (watches_[i] < 0) {
            inotify_.reset();  // one side unwatched would stay free for good
        }
    }
}

std::array<bool, 2> SideWatch::read_opens() {
    std::array<bool, 2> opened{false, false};
    for (;;) {
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return opened;
        }
        for (const char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + event->len;
            for (std::size_t i = 0; i < watches_.size(); ++i) {
                if (event->wd == watches_[i] || (event->mask & IN_Q_OVERFLOW) != 0) {
                    opened[i] = true;
                }
            }
        }
    }
}

}  // namespace portolan::com0com
