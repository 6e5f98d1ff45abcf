#include "tests/support/process_stats.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace portolan::testing {

namespace fs = std::filesystem;

std::optional<ProcessStats> process_stats(pid_t pid) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat_file, line)) {
        return std::nullopt;
    }
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    // Fields after the command name, starting with field 3 (state).
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) {
        fields.push_back(field);
    }
    if (fields.size() < 22) {
        return std::nullopt;
    }
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double page_mib = static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    ProcessStats stats;
    stats.cpu_sec = (std::stod(fields[11]) + std::stod(fields[12])) / tick;  // utime, stime
    stats.threads = std::stoi(fields[17]);
    stats.rss_mib = std::stod(fields[21]) * page_mib;
    // The figure in stat comes from counters that kernels before 6.2 bring up to date only every 64
    // page faults of a thread, so two readings of a quiet process can differ by 256 KiB; the
    // rollup walks the page tables and is exact.
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string entry; std::getline(rollup, entry);) {
        if (entry.rfind("Rss:", 0) == 0) {
            stats.rss_mib = std::stod(entry.substr(4)) / 1024.0;  // in kB
            break;
        }
    }
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
         !ec && it != end; it.increment(ec)) {
        ++stats.fds;
    }
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end;
         !ec && it != end; it.increment(ec)) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        std::getline(comm, name);
        stats.workers += name == "worker";
    }
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string entry; std::getline(io, entry);) {
        if (entry.rfind("rchar:", 0) == 0) {
            stats.read_bytes = std::stol(entry.substr(6));
        }
    }
    return stats;
}

}  // namespace portolan::testing
