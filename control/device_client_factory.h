// Makes a device web client for one worker job (the real WT32Client in the program).
#pragma once

#include <string>

#include "device/device_client.h"

namespace portolan {

class DeviceClientFactory {
  public:
    virtual ~DeviceClientFactory() = default;
    virtual DeviceClientPtr create(const std::string& host, const std::string& password,
                                   double timeout) = 0;
};

}  // namespace portolan
