// Where the configuration document comes from and goes to (config.json in the program).
#pragma once

#include <optional>
#include <string>

#include "core/values.h"

namespace portolan {

struct ConfigLoad {
    Json document;                      // the loader's single-port shape, never fails
    std::optional<std::string> notice;  // one line to log about an unusable file, if any
};

class ConfigStorage {
  public:
    virtual ~ConfigStorage() = default;
    virtual ConfigLoad load() = 0;
    // Raises every failure (folder, serialization, write).
    virtual void save(const Json& document) = 0;
};

}  // namespace portolan
