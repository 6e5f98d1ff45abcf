// A private X server for one test process.
#pragma once

#include <sys/types.h>

#include <string>

namespace portolan::test {

// Starts Xvfb on a free display number and points DISPLAY at it, so a test process never meets
// another process's windows, grabs or tray selection on a shared display (and a screenshot shows
// only its own windows). The server dies with the process even when the test crashes.
class XvfbServer {
  public:
    // Throws std::runtime_error when the server does not come up. `screen` is WxHxDepth.
    explicit XvfbServer(const std::string& screen = "1280x1024x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display_name() const noexcept { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace portolan::test
