/*
 * Simulates a device that has a web interface and a TCP bridge to a serial line. HTTP requests
 * reach handle on the server's connection threads and may change the settings; a change raises
 * bridge_generation_, which makes run_bridge close its listener and open one with the new
 * settings. run_bridge gives an accepted client to a serve_client thread, which echoes the bytes
 * or feeds them to the Modbus slave. mu_ guards the state these threads share, and methods ending
 * in _locked expect the caller to hold it. cv_ wakes the waiting threads on a stop, a restart or a
 * change of silent_.
 */
#include "tools/wt32sim/wt32_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "core/errors.h"

namespace portolan::wt32sim {

namespace {

using Clock = std::chrono::steady_clock;

// handle_login sets this cookie and session_of looks for it, so both must use the same name.
constexpr const char* kCookieName = "wt32sid";

// The generator is per thread, so calls need no lock.
std::string random_hex(std::size_t digits) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < digits; ++i) {
        out += kHex[rng() % 16];
    }
    return out;
}

// Turns '+' into a space and "%41" into "A". A '%' with fewer than two characters after it is kept
// as it stands. std::stoi throws when it finds no hex number, as in "%zz", and parse_form catches
// that.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Keeps the fields in the order sent, with duplicates, because callers let a later field override
// an earlier one. "a=1&b" gives (a, 1) and (b, empty); an empty body gives no fields.
std::vector<std::pair<std::string, std::string>> parse_form(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t start = 0;
    while (start <= body.size() && !body.empty()) {
        auto end = body.find('&', start);
        if (end == std::string::npos) {
            end = body.size();
        }
        const std::string item = body.substr(start, end - start);
        const auto eq = item.find('=');
        try {
            fields.emplace_back(percent_decode(item.substr(0, eq)),
                                eq == std::string::npos ? "" : percent_decode(item.substr(eq + 1)));
        } catch (const std::exception&) {
            // An item that cannot be decoded is kept raw as a name without a value instead of
            // failing the whole form.
            fields.emplace_back(item, "");
        }
        start = end + 1;
    }
    return fields;
}

// Accepts the name only where a cookie begins: "xwt32sid=1; wt32sid=2" gives "2". Without such a
// cookie the result is empty, which matches no session because handle_login stores only 32-digit
// tokens.
std::string session_of(const std::string& cookie_header) {
    const std::string key = std::string(kCookieName) + "=";
    std::size_t pos = 0;
    while ((pos = cookie_header.find(key, pos)) != std::string::npos) {
        if (pos == 0 || cookie_header[pos - 1] == ' ' || cookie_header[pos - 1] == ';') {
            const auto start = pos + key.size();
            // For the last cookie find returns npos; the length is then larger than what is left
            // and substr stops at the end of the header.
            return cookie_header.substr(start, cookie_header.find(';', start) - start);
        }
        pos += key.size();
    }
    return "";
}

// Decides whether the bridge port opens at all. The empty mode must pass, since legacy settings
// have no mode and should_listen_locked then supplies an empty one.
bool allowed_mode(const std::string& mode) {
    const std::string m = lower(strip(mode));
    return m.empty() || m == "transparent_com" || m == "rs485_bridge" || m == "portolan";
}

Json error_body(const std::string& text) {
    return Json{{"ok", false}, {"error", text}};
}

// The numeric settings that the status reports and a posted form may change. A name added here
// also needs a start value in the constructor, because the status reads each of them by key.
const char* const kNumberFields[] = {"baud",
                                     "data_bits",
                                     "parity",
                                     "stop_bits",
                                     "tcp_port",
                                     "idle_timeout_sec",
                                     "gateway_baud",
                                     "gateway_data_bits",
                                     "gateway_parity",
                                     "gateway_stop_bits",
                                     "gateway_tcp_port",
                                     "gateway_rtu_timeout_ms",
                                     "gateway_idle_timeout_sec"};

}  // namespace

WT32Sim::WT32Sim(SimOptions options) : options_(std::move(options)), slave_(options_.unit) {
    int bridge_port = options_.bridge_port;
    // The settings must hold a real port number before the bridge opens. A short-lived listener
    // obtains a free one and closes at the end of this block, so that run_bridge can bind the port
    // itself.
    if (bridge_port == 0) {
        net::TcpListener probe(options_.host, 0);
        bridge_port = probe.port();
    }
    settings_ = Json{{"mode", "transparent_com"},
                     {"enabled", options_.bridge_enabled},
                     {"baud", 9600},
                     {"data_bits", 8},
                     {"parity", 0},
                     {"stop_bits", 1},
                     {"tcp_port", bridge_port},
                     {"idle_timeout_sec", 300},
                     {"gateway_baud", 9600},
                     {"gateway_data_bits", 8},
                     {"gateway_parity", 0},
                     {"gateway_stop_bits", 1},
                     {"gateway_tcp_port", 502},
                     {"gateway_rtu_timeout_ms", 300},
                     {"gateway_idle_timeout_sec", 60}};
    if (options_.legacy_firmware) {
        settings_.erase("mode");
    }
    boot_id_ = random_hex(16);
    listen_at_ = Clock::now();

    // Started only after the settings and listen_at_ are filled in, since the thread reads both at
    // once.
    bridge_thread_ = std::thread([this] { run_bridge(); });
    // The request is carried out before the answer is delayed, so a slow or silent device has
    // already applied a change that its client sees no confirmation of.
    const auto serve = [this](const HttpRequest& request) -> std::optional<HttpAnswer> {
        HttpAnswer answer =
            handle(request.method, request.path, request.header("cookie"), request.body);
        if (!delay_answer()) {
            return std::nullopt;
        }
        std::lock_guard lock(mu_);
        answer.chunked = chunked_;
        return answer;
    };
    try {
        try {
            http_ = std::make_unique<SimHttpServer>(options_.host, options_.http_port, serve);
        } catch (const PermissionError&) {
            // Only port 80 falls back to any free port when the process may not bind it; another
            // port that is refused is an error. http_port_ below takes the port really in use.
            if (options_.http_port != 80) {
                throw;
            }
            http_ = std::make_unique<SimHttpServer>(options_.host, 0, serve);
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, and destroying a
        // joinable std::thread ends the process, so the bridge thread has to be joined here.
        stop();
        throw;
    }
    http_port_ = http_->port();
}

WT32Sim::~WT32Sim() {
    stop();
}

// The order matters. The flag and the wake-up come first, so that answers held in delay_answer
// return and the HTTP server can finish its threads. The bridge thread is joined before the client
// thread because run_bridge is what assigns client_thread_. A later call returns at once.
void WT32Sim::stop() {
    {
        std::lock_guard lock(mu_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
        drop_client_locked();
    }
    cv_.notify_all();
    if (http_) {
        http_->stop();
    }
    if (bridge_thread_.joinable()) {
        bridge_thread_.join();
    }
    if (client_thread_.joinable()) {
        client_thread_.join();
    }
}

int WT32Sim::bridge_port() const {
    std::lock_guard lock(mu_);
    return settings_["tcp_port"].get<int>();
}

Json WT32Sim::device_status() const {
    std::lock_guard lock(mu_);
    return Json{{"boot_id", boot_id_},
                {"device_id", "wt32-sim-" + options_.host},
                {"ip", options_.host},
                {"eth_ip", options_.host}};
}

Json WT32Sim::bridge_status() const {
    std::lock_guard lock(mu_);
    return bridge_status_locked();
}

Json WT32Sim::bridge_status_locked() const {
    Json status = Json::object();
    if (settings_.contains("mode")) {
        status["mode"] = settings_["mode"];
    }
    status["enabled"] = settings_["enabled"];
    status["listening"] = listening_;
    // Follows the enabled flag and the restart delay only, so it can be true while a mode that is
    // not allowed keeps the port closed.
    status["uart_ready"] = settings_["enabled"].get<bool>() && Clock::now() >= listen_at_;
    const bool other = !other_client_.empty();
    status["client_connected"] = client_ != nullptr || other;
    // A real client takes precedence over the address given to set_other_client.
    status["client_ip"] = client_ != nullptr ? client_ip_ : other_client_;
    for (const char* key : kNumberFields) {
        status[key] = settings_[key];
    }
    return status;
}

std::string WT32Sim::boot_id() const {
    std::lock_guard lock(mu_);
    return boot_id_;
}

std::vector<std::string> WT32Sim::posted_forms() const {
    std::lock_guard lock(mu_);
    return posted_forms_;
}

// Decodes the newest posted form, whether it was accepted or refused; of a repeated field the last
// value stays.
std::map<std::string, std::string> WT32Sim::last_settings() const {
    std::lock_guard lock(mu_);
    std::map<std::string, std::string> out;
    if (!posted_forms_.empty()) {
        for (auto& [name, value] : parse_form(posted_forms_.back())) {
            out[name] = value;
        }
    }
    return out;
}

int WT32Sim::login_count() const {
    std::lock_guard lock(mu_);
    return login_count_;
}

int WT32Sim::disconnect_count() const {
    std::lock_guard lock(mu_);
    return disconnect_count_;
}

// Tells of a real bridge client only: not of the one set by set_other_client, nor of one forgotten
// by a power cut.
bool WT32Sim::client_connected() const {
    std::lock_guard lock(mu_);
    return client_ != nullptr;
}

// Returns at once if the bridge already listens, and false if the time runs out; run_bridge
// notifies cv_ when the port is open.
bool WT32Sim::wait_listening(double timeout_sec) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::duration<double>(timeout_sec),
                        [this] { return listening_; });
}

// An index of 32 or more throws std::out_of_range, here and in set_holding_register.
std::uint16_t WT32Sim::holding_register(std::size_t index) const {
    std::lock_guard lock(mu_);
    return slave_.reg(index);
}

// Stays empty unless options_.record_line is set.
std::string WT32Sim::line_received() const {
    std::lock_guard lock(mu_);
    return line_received_;
}

void WT32Sim::set_holding_register(std::size_t index, std::uint16_t value) {
    std::lock_guard lock(mu_);
    slave_.set_reg(index, value);
}

// Takes a new boot id and forgets the sessions, so old cookies get 401, while settings and
// registers survive. The bridge client is shut down and the port reopens after apply_delay_sec.
void WT32Sim::reboot() {
    {
        std::lock_guard lock(mu_);
        boot_id_ = random_hex(16);
        sessions_.clear();
        other_client_.clear();
        restart_bridge_locked(options_.apply_delay_sec);
    }
    cv_.notify_all();
    http_->drop_connections();
}

// Unlike reboot, this does not shut down the bridge client's socket, so the peer sees the
// connection go quiet instead of closing.
void WT32Sim::power_cut() {
    {
        std::lock_guard lock(mu_);
        boot_id_ = random_hex(16);
        sessions_.clear();
        other_client_.clear();
        // The serving thread keeps the socket open; it only stops answering (see serve_client).
        client_.reset();
        client_ip_.clear();
        // The same steps as restart_bridge_locked, without the shutdown of the client.
        ++bridge_generation_;
        listening_ = false;
        listen_at_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(options_.apply_delay_sec));
    }
    cv_.notify_all();
    http_->drop_connections();
}

// Returns before the client is gone: client_connected stays true until serve_client notices the
// shutdown and clears client_.
void WT32Sim::drop_client() {
    std::lock_guard lock(mu_);
    drop_client_locked();
}

void WT32Sim::set_refuse_login(bool on) {
    std::lock_guard lock(mu_);
    refuse_login_ = on;
}

void WT32Sim::set_chunked(bool on) {
    std::lock_guard lock(mu_);
    chunked_ = on;
}

// Zero or less turns the delay off. An answer already in its timed wait keeps the delay it started
// with.
void WT32Sim::set_slow(double seconds) {
    std::lock_guard lock(mu_);
    slow_sec_ = seconds;
}

// Switching it off releases the HTTP answers held in delay_answer. Bridge replies made while
// silent are discarded, not held, and do not come later.
void WT32Sim::set_silent(bool on) {
    {
        std::lock_guard lock(mu_);
        silent_ = on;
    }
    cv_.notify_all();
}

// Takes any text, unlike a posted form on legacy firmware, and restarts the bridge without delay
// even if the mode is unchanged. A mode that allowed_mode rejects leaves the port closed until the
// next change.
void WT32Sim::set_mode(const std::string& mode) {
    {
        std::lock_guard lock(mu_);
        settings_["mode"] = mode;
        restart_bridge_locked(0);
    }
    cv_.notify_all();
}

// Changes only what the status reports; the bridge itself still accepts a client.
void WT32Sim::set_other_client(const std::string& ip) {
    std::lock_guard lock(mu_);
    other_client_ = ip;
}

// The first word is the command and the rest of the line its argument: "slow 2.5" gives "slow" and
// "2.5". A command without an argument leaves arg empty.
std::string WT32Sim::command(const std::string& line) {
    std::istringstream in(line);
    std::string name, arg;
    in >> name;
    std::getline(in >> std::ws, arg);
    const auto on_off = [&](auto setter) -> std::string {
        if (arg != "on" && arg != "off") {
            return "error: expected on or off";
        }
        (this->*setter)(arg == "on");
        return "ok";
    };
    if (name == "reboot") {
        reboot();
    } else if (name == "power-cut") {
        power_cut();
    } else if (name == "drop-client") {
        drop_client();
    } else if (name == "refuse-login") {
        return on_off(&WT32Sim::set_refuse_login);
    } else if (name == "chunked") {
        return on_off(&WT32Sim::set_chunked);
    } else if (name == "silent") {
        return on_off(&WT32Sim::set_silent);
    } else if (name == "slow") {
        try {
            set_slow(std::stod(arg));
        } catch (const std::exception&) {
            return "error: expected seconds";
        }
    } else if (name == "mode") {
        // Without an argument this sets the empty mode, which is allowed.
        set_mode(arg);
    } else if (name == "other-client") {
        set_other_client(arg == "off" ? "" : arg);
    } else {
        return "error: unknown command " + name;
    }
    return "ok";
}

// Holds the calling connection's answer, first while silent_ is set and then for slow_sec_. A stop
// ends both waits; the result is then false and the connection closes without an answer.
bool WT32Sim::delay_answer() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return stopping_ || !silent_; });
    if (slow_sec_ > 0) {
        cv_.wait_for(lock, std::chrono::duration<double>(slow_sec_), [this] { return stopping_; });
    }
    return !stopping_;
}

// /login is the only path open without a session. The session is checked before the path, so an
// unknown path gets 401 without one and 404 with one.
WT32Sim::Answer WT32Sim::handle(const std::string& method, const std::string& path,
                                const std::string& cookie, const std::string& body) {
    if (path == "/login") {
        if (method != "POST") {
            return {405, error_body("use POST").dump(), "application/json", {}, false};
        }
        return handle_login(body);
    }
    std::unique_lock lock(mu_);
    if (sessions_.count(session_of(cookie)) == 0) {
        return {401, error_body("login required").dump(), "application/json", {}, false};
    }
    if (path == "/status" && method == "GET") {
        // device_status takes mu_ itself, so it must be released first; the same goes for
        // handle_bridge_post below.
        lock.unlock();
        return {200, device_status().dump(), "application/json", {}, false};
    }
    if (path == "/api/rs485-bridge" && method == "GET") {
        return {200, bridge_status_locked().dump(), "application/json", {}, false};
    }
    if (path == "/api/rs485-bridge" && method == "POST") {
        lock.unlock();
        return handle_bridge_post(body);
    }
    // On legacy firmware this falls through to the 404 below.
    if (path == "/api/rs485-bridge/disconnect" && method == "POST" && !options_.legacy_firmware) {
        ++disconnect_count_;
        // Read for the answer, which reports whether there was a client to drop; the request is
        // counted either way.
        const bool had = client_ != nullptr;
        drop_client_locked();
        return {
            200, Json{{"ok", true}, {"disconnected", had}}.dump(), "application/json", {}, false};
    }
    return {404, error_body("not found").dump(), "application/json", {}, false};
}

// If the form repeats the password field the last one counts, and a missing field is compared as
// an empty password.
WT32Sim::Answer WT32Sim::handle_login(const std::string& body) {
    std::string password;
    for (const auto& [name, value] : parse_form(body)) {
        if (name == "password") {
            password = value;
        }
    }
    std::lock_guard lock(mu_);
    // Counts every attempt, refused ones included.
    ++login_count_;
    if (refuse_login_) {
        return {403, "Login refused", "text/plain", {}, false};
    }
    if (password != options_.password) {
        return {403, "Wrong password", "text/plain", {}, false};
    }
    const std::string token = random_hex(32);
    // The token stays valid until a reboot or a power cut clears the set; several sessions can
    // exist side by side.
    sessions_.insert(token);
    Answer answer{302, "", "text/plain", {}, false};
    answer.headers = {
        {"Location", "/"},
        {"Set-Cookie", std::string(kCookieName) + "=" + token + "; Path=/; HttpOnly"}};
    return answer;
}

// Changes are collected in a copy, so one bad field refuses the whole form and leaves the settings
// as they were. Unknown names are ignored.
WT32Sim::Answer WT32Sim::handle_bridge_post(const std::string& body) {
    std::unique_lock lock(mu_);
    // Stored before any check, so posted_forms also shows refused forms.
    posted_forms_.push_back(body);
    Json next = settings_;
    for (const auto& [name, value] : parse_form(body)) {
        if (name == "mode") {
            if (options_.legacy_firmware) {
                return {
                    400, error_body("unknown field mode").dump(), "application/json", {}, false};
            }
            next["mode"] = value;
            // Choosing a mode also enables the bridge, so the order of fields counts:
            // "mode=portolan&enabled=0" ends disabled, "enabled=0&mode=portolan" ends enabled.
            next["enabled"] = true;
        } else if (name == "enabled") {
            // Any value but "0" enables, an empty one included.
            next["enabled"] = value != "0";
        } else if (const auto& field = name;  // a lambda may not capture a binding (Clang 14)
                   std::find_if(std::begin(kNumberFields), std::end(kNumberFields),
                                [&](const char* f) { return field == f; }) !=
                   std::end(kNumberFields)) {
            const auto number = integer_from_text(value);
            const bool parity = name == "parity" || name == "gateway_parity";
            // Refuses text that is not a number as well as values out of range: parity 3 and
            // tcp_port 0 both give 400.
            if (!number || *number < 0 || *number > 4000000 || (parity && *number > 2) ||
                (name == "tcp_port" && (*number < 1 || *number > 65535))) {
                return {
                    400, error_body("bad value for " + name).dump(), "application/json", {}, false};
            }
            next[name] = *number;
        }
    }
    // A form that changes nothing leaves the bridge running and its client connected.
    if (next != settings_) {
        settings_ = next;
        restart_bridge_locked(options_.apply_delay_sec);
        lock.unlock();
        cv_.notify_all();
    }
    return {200, Json{{"ok", true}}.dump(), "application/json", {}, false};
}

// The new generation number ends the waits and the accept loop of run_bridge. The caller must
// notify cv_ once it has released mu_, or a waiting bridge thread would not learn of the new time.
void WT32Sim::restart_bridge_locked(double delay_sec) {
    ++bridge_generation_;
    // Cleared here and not left to run_bridge, so that wait_listening cannot take the old listener
    // for the new one.
    listening_ = false;
    listen_at_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(delay_sec));
    drop_client_locked();
}

bool WT32Sim::should_listen_locked() const {
    return settings_["enabled"].get<bool>() && allowed_mode(settings_.value("mode", std::string()));
}

// Only shuts the socket down. client_ stays set until serve_client sees the end and clears it, and
// until then run_bridge turns new clients away.
void WT32Sim::drop_client_locked() {
    if (client_) {
        client_->shutdown_both();
    }
}

// Each round takes the current generation, waits for listen_at_, opens the port and accepts
// clients until the generation changes or the simulator stops. Leaving a round destroys its
// listener, so the old port is closed before the next round binds.
void WT32Sim::run_bridge() {
    for (;;) {
        std::unique_lock lock(mu_);
        const std::uint64_t generation = bridge_generation_;
        // True means a stop or a restart came first; false means listen_at_ was reached and the
        // port may open.
        if (cv_.wait_until(lock, listen_at_,
                           [&] { return stopping_ || bridge_generation_ != generation; })) {
            if (stopping_) {
                return;
            }
            continue;  // the bridge was restarted meanwhile: wait for its new time
        }
        if (!should_listen_locked()) {
            // Disabled or in a mode that is not allowed: there is nothing to open until a restart
            // brings other settings.
            cv_.wait(lock, [&] { return stopping_ || bridge_generation_ != generation; });
            continue;
        }
        const int port = settings_["tcp_port"].get<int>();
        lock.unlock();
        std::optional<net::TcpListener> listener;
        try {
            listener.emplace(options_.host, port);
        } catch (const std::exception&) {
            lock.lock();
            // The port could not be opened, for instance because it is still in use. The next
            // round tries again after 100 ms and reads the settings afresh.
            cv_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stopping_; });
            continue;
        }
        lock.lock();
        // The port was opened without the lock, so the settings may have changed meanwhile; the
        // new listener is then given up.
        if (stopping_ || bridge_generation_ != generation) {
            continue;
        }
        listening_ = true;
        cv_.notify_all();
        while (!stopping_ && bridge_generation_ == generation) {
            lock.unlock();
            // Waits unlocked and for 50 ms at most, so HTTP requests can go on and a stop or
            // restart is soon noticed.
            auto accepted = listener->accept(0.05);
            lock.lock();
            if (!accepted) {
                continue;
            }
            if (client_ || stopping_ || bridge_generation_ != generation) {
                continue;  // one client at a time: a second one is closed at once
            }
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            // Stays empty if the peer's address cannot be read.
            char ip[INET_ADDRSTRLEN] = "";
            if (::getpeername(accepted->fd(), reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
                ::inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
            }
            client_ = std::make_shared<net::TcpSocket>(std::move(*accepted));
            client_ip_ = ip;
            // The thread gets its own share of the socket, so the socket stays open when power_cut
            // resets client_.
            auto sock = client_;
            lock.unlock();
            // Assigning to a std::thread that is still joinable ends the process, so the previous
            // one is joined first. This is done unlocked because that thread needs mu_ to finish.
            if (client_thread_.joinable()) {
                client_thread_.join();
            }
            client_thread_ = std::thread([this, sock] { serve_client(sock); });
            lock.lock();
        }
        listening_ = false;
    }
}

// Serves one client until it closes, fails or the simulator stops. Each pass receives what is
// there, builds the reply under mu_ and sends it after releasing the lock.
void WT32Sim::serve_client(std::shared_ptr<net::TcpSocket> sock) {
    std::string pending;
    auto last_byte = Clock::now();
    try {
        // The short timeout keeps the loop turning without traffic, so that it notices a stop and
        // the pause that ends a frame. On a timeout n stays 0 and the pass goes on without new
        // bytes.
        sock->set_timeout(0.02);
        char buf[4096];
        for (;;) {
            std::size_t n = 0;
            try {
                n = sock->recv_some(buf, sizeof buf);
                if (n == 0) {
                    break;
                }
            } catch (const TimeoutError&) {
            }
            std::string reply;
            {
                std::lock_guard lock(mu_);
                if (stopping_) {
                    break;
                }
                // Bytes from a client that a power cut has forgotten are not recorded.
                if (options_.record_line && n > 0 && client_ == sock) {
                    line_received_.append(buf, n);
                }
                if (options_.line == LineMode::echo) {
                    if (!silent_) {
                        reply.assign(buf, n);
                    }
                } else {
                    if (n > 0) {
                        pending.append(buf, n);
                        last_byte = Clock::now();
                    }
                    // Whole frames by their length; anything else ends at a pause on the line. The
                    // pause is long next to a real line's gap so a busy test machine never splits a
                    // frame that a client sent in pieces.
                    for (;;) {
                        // Takes one request per turn, since several may arrive together. With 10
                        // bytes pending that begin with a function 3 request, 8 are handled and 2
                        // remain as the start of the next.
                        const auto length = ModbusSlave::frame_length(pending);
                        std::size_t take = 0;
                        if (length && pending.size() >= *length) {
                            take = *length;
                        } else if (!pending.empty() &&
                                   Clock::now() - last_byte > std::chrono::milliseconds(200)) {
                            // After the pause everything left counts as one frame. handle ignores
                            // it if the CRC is wrong, and answers a well-formed frame of another
                            // function with an exception.
                            take = pending.size();
                        } else {
                            break;
                        }
                        const auto answer =
                            slave_.handle(std::string_view(pending).substr(0, take));
                        pending.erase(0, take);
                        // A silent device still carries out the request, so its writes take
                        // effect; only the answer is withheld.
                        if (answer && !silent_) {
                            reply += *answer;
                        }
                    }
                }
            }
            {
                // A client forgotten by a power cut gets no answer from the new boot.
                std::lock_guard lock(mu_);
                if (client_ != sock) {
                    reply.clear();
                }
            }
            if (!reply.empty()) {
                // Sent without holding mu_, so a client that reads slowly does not block the other
                // threads.
                sock->send_all(reply.data(), reply.size());
            }
        }
    } catch (const std::exception&) {
        // The client went away or was dropped.
    }
    std::lock_guard lock(mu_);
    // After a power cut client_ may be empty or already belong to a newer client, which must not
    // be cleared. Clearing its own entry lets run_bridge accept the next client.
    if (client_ == sock) {
        client_.reset();
        client_ip_.clear();
    }
}

}  // namespace portolan::wt32sim
