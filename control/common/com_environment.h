// What the window reads and runs of the machine's COM setup: the COM inventory, where the pair
// tool lies, the pair listing and pair-tool runs. The program uses the comports/ functions.
#pragma once

#include <string>
#include <vector>

#include "comports/com0com.h"
#include "comports/com_inventory.h"
#include "comports/setupc.h"

namespace portolan {

class ComEnvironment {
  public:
    virtual ~ComEnvironment() = default;
    // Never fail.
    virtual ComPortDetails list_com_port_details() = 0;
    virtual std::vector<std::string> list_com_ports() = 0;
    virtual std::string find_setupc_nearby() = 0;
    // Whether anything exists at the (trimmed) path; never fails.
    virtual bool path_exists(const std::string& path) = 0;
    // Raise what the pair tool's run raises.
    virtual Com0comPortInfo query_com0com_port_info(const std::string& setupc_path) = 0;
    virtual SetupcRunResult run_setupc(const std::string& setupc_path,
                                       const std::vector<std::string>& args, int timeout) = 0;
};

}  // namespace portolan
