// What surrounds the real `portolan` program in a plant: a private data folder and COM folder,
// virtual pairs made with the pair tool as an installer makes them, a configuration of device
// rows, the program started as a user starts it, and a Modbus master on the user side of a pair.
// Shared by the end-to-end test and the end-to-end benchmark.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/support/process_stats.h"

namespace portolan::e2e {

namespace fs = std::filesystem;

// The rig's checks of the program hold its /proc figures against bounds.
using testing::process_stats;
using testing::ProcessStats;

// Where the build put the program and the pair tool; "" when the program was not built.
std::string portolan_program();
std::string setupc_program();

// A private data folder and COM folder. APPDATA, XDG_CONFIG_HOME, XDG_DATA_HOME and
// PORTOLAN_COM_DIR point into it for this process and for what it starts, so nothing here touches
// the user's own files or pairs. Every pair relay made in it is ended by the destructor.
class Workspace {
  public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const fs::path& root() const { return root_; }
    fs::path com_dir() const { return root_ / "com"; }
    fs::path config_path() const { return root_ / "appdata" / "Portolan" / "config.json"; }
    fs::path log_path() const { return root_ / "appdata" / "Portolan" / "portolan.log"; }
    // The user side of a pair as a terminal path a serial program opens.
    fs::path com_path(const std::string& com) const { return com_dir() / com; }

    // Makes the pair `user`/`bridge` with the pair tool; throws when it fails.
    void make_pair(const std::string& user, const std::string& bridge);

  private:
    fs::path root_;
    std::map<std::string, std::optional<std::string>> saved_env_;
};

// One device row of the configuration file (the keys not named take their usual values).
struct Row {
    std::string name;
    std::string host;
    std::string user_com;
    std::string bridge_com;
    bool enabled = true;
    std::string web_password = "admin";
    int tcp_port = 4001;
    std::string parity = "N";  // of the line at 9600 with 8 data bits and 1 stop bit: N, E or O
};

// Writes {"setupc_path": ..., "ports": [...]} with all seventeen keys per row; gives the ids.
std::vector<std::string> write_config(const fs::path& path, const std::string& setupc,
                                      const std::vector<Row>& rows);

// A program started with the current environment in a process group of its own, its outputs going
// to a file. `argv` starts with the program's path. The destructor kills the whole group when it
// still runs.
class Program {
  public:
    Program(std::vector<std::string> argv, const fs::path& output_file);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the end: the exit status (128 + signal when killed), or none after `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    // The live processes of the program's group, one "pid (name) state" line each; after the
    // program itself ended, what it left behind. A process that ended but was not reaped yet
    // (an orphan waiting for init) does not count.
    std::string group_left() const;
    std::string output() const;

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    fs::path output_file_;
};

// One Modbus RTU master transaction with the Debian `mbpoll` on a serial port (9600, 8 data bits,
// `parity` as a row gives it, 1 stop bit, unit 1): reads `count` holding registers from 0-based
// `first`, or writes `values` there (function 6 for one value, 16 for several). The registers
// read, an empty list after a write, none on failure.
std::optional<std::vector<std::uint16_t>> mbpoll_read(const fs::path& port, int first, int count,
                                                      const std::string& parity = "N");
bool mbpoll_write(const fs::path& port, int first, const std::vector<std::uint16_t>& values,
                  const std::string& parity = "N");
bool have_mbpoll();

// Runs the pymodbus master next to this file (pymodbus_master.py) with `python` on a serial port at
// 9600 and `format` ("8N1", "8E1", ...), its steps as that script reads them ("read:0:4",
// "write:10:4242", "write:20:11,22,33"). A run that hangs ends as failed with its reason in `err`.
platform::ProcessOutput run_pymodbus_master(const std::string& python, const fs::path& port,
                                            const std::string& format,
                                            const std::vector<std::string>& steps);

}  // namespace portolan::e2e
