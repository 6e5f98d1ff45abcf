// Makes a row's bridge session with its two callbacks (the real PortolanBridge in the program).
#pragma once

#include <functional>
#include <string>

#include "bridge/bridge_session.h"

namespace portolan {

class SessionFactory {
  public:
    using LogCallback = std::function<void(const std::string&)>;
    using StatusCallback = std::function<void()>;
    virtual ~SessionFactory() = default;
    virtual BridgeSessionPtr create(LogCallback log_cb, StatusCallback status_cb) = 0;
};

}  // namespace portolan
