#include "tools/com0com/relay_loop.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace portolan::com0com {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kBufferCap = 64 * 1024;
constexpr auto kRecordCheckInterval = 1s;
// Without inotify, how often a free side's master is looked at again for a program that opened it.
constexpr auto kFreeSideRecheck = 50ms;
// How long a close that leaves a side held waits for the open event that explains it: an open's
// event is queued just after the terminal counts the new program.
constexpr auto kReopenGrace = 2ms;
// How long a side that lost its last program waits before it gets its idle settings and its
// terminal is cleared. A program that reconnects opens the side again within this time, and its
// set-up and first writes are then never raced by the relay's; only a program that happens to open
// the side in the microseconds of the write itself can find its set-up replaced.
constexpr auto kSettleDelay = 2ms;

enum class ReadResult { more, empty, hung_up };

ReadResult read_some(int fd, char* data, std::size_t size, std::size_t& got) {
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return ReadResult::more;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // EIO: nothing left, and no program holds the side.
        return n < 0 && errno == EIO ? ReadResult::hung_up : ReadResult::empty;
    }
}

}  // namespace

RelayLoop::RelayLoop(Terminal& a, Terminal& b, int signals, std::function<bool()> still_ours)
    : sides_{},
      watch_({a.path(), b.path()}),
      signals_(signals),
      still_ours_(std::move(still_ours)) {
    sides_[0].terminal = &a;
    sides_[1].terminal = &b;
}

bool RelayLoop::has_room(std::size_t i) const {
    return sides_[1 - i].towards.size() < kBufferCap;
}

void RelayLoop::take_events() {
    watch_.read_events(pending_);
    while (!pending_.empty()) {
        const SideEvent event = pending_.front();
        pending_.pop_front();
        switch (event.kind) {
            case SideEvent::Kind::opened:
                ++sides_[event.side].holders;
                sides_[event.side].settle_at.reset();  // the new program keeps what it finds
                break;
            case SideEvent::Kind::closed:
                on_close(event.side);
                break;
            case SideEvent::Kind::lost:
                // The count is gone: the master says whether anybody holds each side now.
                for (std::size_t i = 0; i < sides_.size(); ++i) {
                    if (sides_[i].terminal->held()) {
                        sides_[i].holders = std::max(sides_[i].holders, 1);
                        sides_[i].settle_at.reset();
                    } else if (!sides_[i].free()) {
                        release(i);
                    }
                }
                break;
        }
    }
}

void RelayLoop::on_close(std::size_t i) {
    Side& s = sides_[i];
    if (s.holders == 0 || --s.holders > 0) {
        return;
    }
    if (!s.terminal->held()) {
        release(i);
    } else if (open_follows(i)) {
        // Closed and opened again before the relay looked: what was on its way to the last
        // program goes, and the new one keeps its own settings.
        drop_toward(i);
    } else {
        s.holders = 1;  // an open folded into another program's event: that program holds it
    }
}

bool RelayLoop::open_follows(std::size_t i) {
    const auto opens_side = [i](const SideEvent& e) {
        return e.kind == SideEvent::Kind::opened && e.side == i;
    };
    if (std::any_of(pending_.begin(), pending_.end(), opens_side)) {
        return true;
    }
    watch_.wait_events(pending_, kReopenGrace);
    return std::any_of(pending_.begin(), pending_.end(), opens_side);
}

void RelayLoop::release(std::size_t i) {
    Side& s = sides_[i];
    s.holders = 0;
    s.leftover = true;
    drop_toward(i);
    s.settle_at = Clock::now() + kSettleDelay;
}

void RelayLoop::settle(std::size_t i) {
    Side& s = sides_[i];
    s.settle_at.reset();
    if (s.free()) {
        s.terminal->let_go(s.delivered);
        s.delivered = false;
    }
}

// Drops what the relay held toward side `i`. When the pair was full toward it, what the other
// side's master still holds is a backlog from before the close, and it goes too, at once: a writer
// waiting for room then writes into a queue that holds only what came after. Otherwise the relay
// had read everything up to the last moment, and what that master holds now may already be meant
// for a program that opened the side again.
void RelayLoop::drop_toward(std::size_t i) {
    sides_[i].towards.clear();
    Side& from = sides_[1 - i];
    if (from.backlogged) {
        ::tcflush(from.terminal->master(), TCIFLUSH);
        from.backlogged = false;
        if (from.free()) {
            from.leftover = false;
        }
    }
}

// Reads what the side's master holds, as far as the buffer toward the other side has room; the
// rest stays in the terminal until there is room, even after the side's last program has closed
// it.
void RelayLoop::read_side(std::size_t i) {
    Side& s = sides_[i];
    std::string& buffer = sides_[1 - i].towards;
    char chunk[16384];
    while (buffer.size() < kBufferCap) {
        std::size_t n = 0;
        const ReadResult result = read_some(s.terminal->master(), chunk,
                                            std::min(sizeof chunk, kBufferCap - buffer.size()), n);
        if (result != ReadResult::more) {
            s.backlogged = false;
            if (s.free()) {
                s.leftover = false;  // nothing left of what its last program wrote
            }
            return;
        }
        buffer.append(chunk, n);
    }
    s.backlogged = true;
}

// Like a line whose far end does not listen, a side that no program holds loses what is sent
// toward it. Whether a program holds it is asked at the moment of forwarding, after the latest
// events, so nothing is lost toward a program that has just opened the side and nothing goes to a
// program that opened it after the last one closed.
void RelayLoop::forward() {
    take_events();
    for (Side& s : sides_) {
        if (s.towards.empty()) {
            continue;
        }
        if (!s.terminal->held()) {
            s.towards.clear();
            continue;
        }
        const ssize_t n = ::write(s.terminal->master(), s.towards.data(), s.towards.size());
        if (n > 0) {
            s.towards.erase(0, static_cast<std::size_t>(n));
            s.delivered = true;
        }
    }
}

void RelayLoop::run() {
    auto next_check = Clock::now() + kRecordCheckInterval;
    auto next_recheck = Clock::now();
    for (;;) {
        if (Clock::now() >= next_check) {
            if (!still_ours_()) {
                return;
            }
            next_check = Clock::now() + kRecordCheckInterval;
        }
        // A free side's master reports its hang-up on every poll: it is polled only while what its
        // last program wrote is still to be read and there is room for it.
        std::array<pollfd, 4> fds{};
        fds[0] = {signals_, POLLIN, 0};
        for (std::size_t i = 0; i < sides_.size(); ++i) {
            const Side& s = sides_[i];
            short events = 0;
            if (has_room(i)) {
                events |= POLLIN;
            }
            if (!s.free() && !s.towards.empty()) {
                events |= POLLOUT;
            }
            const bool polled = !s.free() || (s.leftover && has_room(i));
            fds[1 + i] = {polled ? s.terminal->master() : -1, events, 0};
        }
        fds[3] = {watch_.fd(), POLLIN, 0};
        auto wake = next_check;
        if (!watch_.active() && (sides_[0].free() || sides_[1].free())) {
            wake = std::min(wake, next_recheck);
        }
        for (const Side& s : sides_) {
            if (s.settle_at) {
                wake = std::min(wake, *s.settle_at);
            }
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
        if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait.count(), 0))) <
            0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        take_events();
        for (std::size_t i = 0; i < sides_.size(); ++i) {
            if (sides_[i].settle_at && Clock::now() >= *sides_[i].settle_at) {
                settle(i);
            }
        }
        if (!watch_.active() && Clock::now() >= next_recheck) {
            for (Side& s : sides_) {
                if (s.free() && s.terminal->held()) {
                    s.holders = 1;
                    s.settle_at.reset();
                }
            }
            next_recheck = Clock::now() + kFreeSideRecheck;
        }
        for (std::size_t i = 0; i < sides_.size(); ++i) {
            Side& s = sides_[i];
            // A hang-up that no close event explained (events folded together, or none watched):
            // the side's last program has gone.
            if (!s.free() && (fds[1 + i].revents & POLLHUP) != 0 && !s.terminal->held()) {
                release(i);
            }
            if ((fds[1 + i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
                (!s.free() || s.leftover)) {
                read_side(i);
            }
        }
        forward();
    }
}

}  // namespace portolan::com0com
