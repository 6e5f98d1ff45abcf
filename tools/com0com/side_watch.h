// Tells the relay when a program opens a side of the pair.
//
// While no program holds a side, its master reports a hang-up on every poll, so the relay leaves
// that master out of its poll until inotify reports an open of the side's terminal node. Events
// that inotify folds together or drops only cost a look at the master that finds it still free.
#pragma once

#include <array>
#include <string>

#include "core/unique_fd.h"

namespace portolan::com0com {

class SideWatch {
  public:
    // `paths`: the terminal nodes of side A and side B. Without inotify (the user's instances all
    // taken) nothing is watched: active() is false.
    explicit SideWatch(const std::array<std::string, 2>& paths);

    bool active() const { return inotify_.valid(); }
    // The descriptor to poll for reading; -1 when nothing is watched.
    int fd() const { return inotify_.get(); }
    // Reads every waiting event; true for each side that was opened since the last call (both
    // when events were lost).
    std::array<bool, 2> read_opens();

  private:
    UniqueFd inotify_;
    std::array<int, 2> watches_{-1, -1};
};

}  // namespace portolan::com0com
