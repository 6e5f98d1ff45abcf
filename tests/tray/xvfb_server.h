// A private X server for one test process.
#pragma once

#include <sys/types.h>

#include <string>

namespace portolan::test {

// Starts Xvfb on a free display number and points DISPLAY at it, so tests that take the
// display-wide tray selection never meet another process's tray. The server dies with the
// process even when the test crashes.
class XvfbServer {
  public:
    XvfbServer();  // throws std::runtime_error when the server does not come up
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display_name() const noexcept { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace portolan::test
