// Makes a device web client for one worker job (the real WT32Client in the program).
#pragma once

#include <string>

#include "device/device_client.h"

namespace portolan {

// Time-outs of a device client: a command's calls (a start's preparation, a test, a stop) and a
// health check's.
inline constexpr double DEVICE_CLIENT_TIMEOUT_SEC = 5.0;
inline constexpr double CHECK_CLIENT_TIMEOUT_SEC = 2.0;

class DeviceClientFactory {
  public:
    virtual ~DeviceClientFactory() = default;
    virtual DeviceClientPtr create(const std::string& host, const std::string& password,
                                   double timeout) = 0;
};

}  // namespace portolan
