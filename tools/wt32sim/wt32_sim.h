// WT32Sim: one simulated WT32 device on a loopback address.
//
// It serves the device's web API (log-in cookie, status, bridge settings read and write,
// disconnect) on HTTP, and the transparent bridge on its TCP port with one client at a time;
// behind the bridge sits an RS485 line that echoes or runs a small Modbus RTU slave. Settings
// are applied as a device does: the bridge stops listening and its client is dropped, and it
// listens again (on the new port) after `apply_delay_sec`. Faults are switched on from tests
// through the methods below or from the program through command().
//
// Constructing starts it (throws when it cannot listen); the destructor stops it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/values.h"
#include "platform/net/tcp.h"
#include "tools/wt32sim/http_server.h"
#include "tools/wt32sim/modbus_slave.h"

namespace portolan::wt32sim {

enum class LineMode { echo, modbus };

struct SimOptions {
    std::string host = "127.0.3.1";
    int http_port = 80;  // 0: any free port; 80 falls back to a free port when binding it is denied
    std::string password = "admin";
    int bridge_port = 4001;  // the initial `tcp_port`; 0: any free port
    LineMode line = LineMode::echo;
    int unit = 1;
    double apply_delay_sec = 0.3;  // how long the bridge is down after a change or a reboot
    bool legacy_firmware = false;  // no modes (refuses a `mode` field) and no disconnect path
    bool bridge_enabled = true;    // the transparent bridge is on at start
    bool record_line = false;      // keep every byte the line hears (see line_received())
};

class WT32Sim {
  public:
    explicit WT32Sim(SimOptions options);
    ~WT32Sim();
    WT32Sim(const WT32Sim&) = delete;
    WT32Sim& operator=(const WT32Sim&) = delete;

    // Stops serving; idempotent.
    void stop();

    const std::string& host() const { return options_.host; }
    int http_port() const { return http_port_; }
    // The bridge's configured TCP port (`tcp_port`).
    int bridge_port() const;

    // What the device answers for GET /status and GET /api/rs485-bridge.
    Json device_status() const;
    Json bridge_status() const;
    std::string boot_id() const;
    // The raw bodies of every POST /api/rs485-bridge, in order (refused ones included).
    std::vector<std::string> posted_forms() const;
    // The fields of the last POST /api/rs485-bridge (empty when none came).
    std::map<std::string, std::string> last_settings() const;
    int login_count() const;
    int disconnect_count() const;
    // A real TCP client holds the bridge.
    bool client_connected() const;
    // Waits until the bridge listens; false after `timeout_sec`.
    bool wait_listening(double timeout_sec) const;
    std::uint16_t holding_register(std::size_t index) const;
    // With `record_line`: every byte that bridge clients sent onto the line, in the order the line
    // heard them, across clients and reboots (not what a client forgotten by a power cut sends).
    std::string line_received() const;
    void set_holding_register(std::size_t index, std::uint16_t value);

    // Faults.
    void reboot();  // new boot_id, sessions and client dropped
    // A reboot as a power cut: the bridge client is forgotten without being told, so its
    // connection stays half-open and unanswered until the client closes it.
    void power_cut();
    void drop_client();                            // closes the bridge client
    void set_refuse_login(bool on);                // every log-in is answered 403
    void set_chunked(bool on);                     // answers use chunked transfer coding
    void set_slow(double seconds);                 // every answer waits this long first
    void set_silent(bool on);                      // no HTTP answers, no line answers
    void set_mode(const std::string& mode);        // the device switches to this mode
    void set_other_client(const std::string& ip);  // reports a client ("" ends it)

    // One fault or query command as the program reads it: "reboot", "power-cut", "drop-client",
    // "refuse-login on|off", "chunked on|off", "slow SECONDS", "silent on|off", "mode NAME",
    // "other-client IP|off". Gives "ok", or a text starting with "error".
    std::string command(const std::string& line);

  private:
    using Answer = HttpAnswer;

    Answer handle(const std::string& method, const std::string& path, const std::string& cookie,
                  const std::string& body);
    Answer handle_login(const std::string& body);
    Answer handle_bridge_post(const std::string& body);
    // Waits before an answer as the faults say; false when the simulator stops meanwhile.
    bool delay_answer();
    void restart_bridge_locked(double delay_sec);
    Json bridge_status_locked() const;
    bool should_listen_locked() const;
    void run_bridge();
    void serve_client(std::shared_ptr<net::TcpSocket> sock);
    void drop_client_locked();

    SimOptions options_;
    int http_port_ = 0;
    std::unique_ptr<SimHttpServer> http_;
    std::thread bridge_thread_;
    std::thread client_thread_;

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    bool stopping_ = false;
    Json settings_;
    std::string boot_id_;
    std::set<std::string> sessions_;
    std::vector<std::string> posted_forms_;
    int login_count_ = 0;
    int disconnect_count_ = 0;
    bool listening_ = false;
    std::chrono::steady_clock::time_point listen_at_;
    std::uint64_t bridge_generation_ = 0;
    std::shared_ptr<net::TcpSocket> client_;
    std::string client_ip_;
    ModbusSlave slave_;
    std::string line_received_;
    // faults
    bool refuse_login_ = false;
    bool chunked_ = false;
    double slow_sec_ = 0;
    bool silent_ = false;
    std::string other_client_;
};

}  // namespace portolan::wt32sim
