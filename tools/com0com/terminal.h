// One side of a pair as the relay holds it: the master of a pseudo-terminal. The master's calls
// reach the settings and the queues of the side's terminal, and it reports a hang-up while no
// program holds the terminal.
#pragma once

#include <string>

#include "core/unique_fd.h"

namespace portolan::com0com {

class Terminal {
  public:
    // A new pseudo-terminal with idle settings, opened and closed once so that its master reports
    // the hang-up of a side that no program holds from the start, as after any program's close.
    // Throws std::system_error naming what failed.
    static Terminal make();

    int master() const { return master_.get(); }
    // The terminal node that programs open.
    const std::string& path() const { return path_; }

    // Whether a program holds the terminal at this moment.
    bool held() const;

    // Gives a terminal that no program holds its idle settings. With `clear`, what it still holds
    // for a reader goes too, so that the next program reads only what is sent after its open.
    void let_go(bool clear) const;

  private:
    Terminal(UniqueFd master, std::string path);

    UniqueFd master_;
    std::string path_;
};

}  // namespace portolan::com0com
