// Real pieces for the bridge tests: a COM folder per test process, pseudo-terminals linked into
// it as COM ports, a loopback listener standing in for the device, and deadline waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/tcp.h"
#include "tests/support/test_host.h"

namespace portolan::test {

using Bytes = std::vector<std::uint8_t>;

// Loopback address of the bridge tests.
inline const std::string kDeviceHost = testing::test_host(1);

// A fresh COM folder for this process (PORTOLAN_COM_DIR), removed at exit.
const std::filesystem::path& test_com_dir();

// The master side of a pseudo-terminal whose slave is linked into the COM folder as `com_name`.
// The master plays the user's side of the COM pair.
class Pty {
  public:
    explicit Pty(const std::string& com_name);
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& slave_path() const { return slave_path_; }
    int master_fd() const { return master_; }
    void write_all(const Bytes& data);
    // Reads exactly n bytes within timeout_sec; returns what came.
    Bytes read_exact(std::size_t n, double timeout_sec = 5.0);
    // Closes the master: the COM side hangs up.
    void hang_up();

  private:
    int master_ = -1;
    std::string slave_path_;
    std::filesystem::path link_;
};

Bytes all_byte_values(std::size_t repeat = 1);
Bytes read_exact(net::TcpSocket& sock, std::size_t n, double timeout_sec = 5.0);

// Waits until pred() holds or timeout_sec passes; returns pred().
bool wait_until(const std::function<bool()>& pred, double timeout_sec = 5.0);

// Counts of this process's open descriptors and threads.
std::size_t open_fd_count();
std::size_t thread_count();

// Records the session callbacks.
class Recorder {
  public:
    void log(const std::string& line);
    void status();
    std::vector<std::string> lines() const;
    int status_count() const;
    bool has_line(const std::string& line) const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    int status_count_ = 0;
};

}  // namespace portolan::test
