// The records of virtual COM pairs kept in the COM folder.
//
// The pair tool keeps one hidden file per pair, ".pair-N" (N its number), beside the pair's links.
// The pair's relay process holds an exclusive lock on that file for as long as it runs, so a
// record whose lock is free belongs to a pair whose relay has gone (a stale pair). The registry
// view of the COM folder reads the sides' descriptions from here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portolan::platform {

struct PairSide {
    std::string port;         // "COM20"
    std::string params;       // the parameters as given at creation: "PortName=COM20,EmuBR=no"
    std::string device;       // the terminal device behind the link ("/dev/pts/7")
    std::string description;  // a readable description of this side
};

struct PairRecord {
    int number = 0;
    PairSide a;  // side A: left to the user's program
    PairSide b;  // side B: the internal side
    long relay_pid = 0;
};

// com_dir()/.pair-N
std::filesystem::path pair_record_path(int number);

// One "key=value" line per field.
std::string format_pair_record(const PairRecord& record);
// nullopt when a field is missing or malformed.
std::optional<PairRecord> parse_pair_record(std::string_view text);

struct PairRecordFile {
    PairRecord record;
    std::filesystem::path path;
    bool live = false;  // its relay still holds the lock
};

// Every pair record of the COM folder, live or stale, in number order. Unreadable or malformed
// files are left out.
std::vector<PairRecordFile> list_pair_records();

// Only the live ones.
std::vector<PairRecord> list_live_pairs();

}  // namespace portolan::platform
