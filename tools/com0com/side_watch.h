// Tells the relay when a program opens or closes a side of the pair, in the order it happened.
//
// A side's master reports a hang-up only while no program holds the side, and an open clears the
// report: a program that closes a side and opens it again before the relay looks leaves no trace
// at the master. The open and close events of the side's terminal node tell every close, however
// soon the next open follows. inotify folds an event into an identical one still waiting (two
// opens in a row), and drops events when its queue is full; the relay asks the master whenever the
// count they give cannot be right.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

#include "core/unique_fd.h"

namespace portolan::com0com {

struct SideEvent {
    enum class Kind { opened, closed, lost };
    Kind kind;
    std::size_t side;  // 0 for side A, 1 for side B; for `lost`, both sides
};

class SideWatch {
  public:
    // `paths`: the terminal nodes of side A and side B. Without inotify (the user's instances all
    // taken) nothing is watched: active() is false.
    explicit SideWatch(const std::array<std::string, 2>& paths);

    bool active() const { return inotify_.valid(); }
    // The descriptor to poll for reading; -1 when nothing is watched.
    int fd() const { return inotify_.get(); }
    // Appends every waiting event to `events`, oldest first.
    void read_events(std::deque<SideEvent>& events);
    // The same after waiting at most `timeout` for an event to arrive.
    void wait_events(std::deque<SideEvent>& events, std::chrono::milliseconds timeout);

  private:
    UniqueFd inotify_;
    std::array<int, 2> watches_{-1, -1};
};

}  // namespace portolan::com0com
