/*
 * Forwards the COM port queries and setupc runs to free functions of the same names, keeping no
 * state between calls; only the path check is answered here.
 */
#include <filesystem>

#include "control/common/real_services.h"
#include "core/values.h"

namespace portolan {

ComPortDetails SystemComEnvironment::list_com_port_details() {
    // Without the namespace prefix the name would find this method itself and recurse without end;
    // the other forwarding calls need it too.
    return portolan::list_com_port_details();
}

std::vector<std::string> SystemComEnvironment::list_com_ports() {
    return portolan::list_com_ports();
}

std::string SystemComEnvironment::find_setupc_nearby() {
    return portolan::find_setupc_nearby();
}

bool SystemComEnvironment::path_exists(const std::string& path) {
    std::error_code ec;
    // With `ec` passed, a file system error gives false instead of an exception.
    return !path.empty() && std::filesystem::exists(path, ec);
}

Com0comPortInfo SystemComEnvironment::query_com0com_port_info(const std::string& setupc_path) {
    return portolan::query_com0com_port_info(setupc_path);
}

SetupcRunResult SystemComEnvironment::run_setupc(const std::string& setupc_path,
                                                 const std::vector<std::string>& args,
                                                 int timeout) {
    return portolan::run_setupc(setupc_path, args, timeout);
}

}  // namespace portolan
