// The pair tool's logic: install, list and remove virtual null-modem pairs.
//
//   setupc.exe [--silent] [--wait N] [--output FILE] install PortName=COMa[,...]
//   PortName=COMb[,...] setupc.exe [options] list setupc.exe [options] remove N
//
// Each pair has a number N; side A is "CNCAN", side B "CNCBN". The report lines go to FILE when
// --output names one, else to standard output; errors go to standard error (and to FILE).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/unique_fd.h"
#include "platform/comdir/com_dir.h"
#include "platform/comdir/pair_records.h"
#include "tools/com0com/pair_relay.h"

namespace portolan::com0com {

namespace fs = std::filesystem;

namespace {

// A refusal with a message for the user; nothing has been created.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    bool silent = false;
    int wait_sec = 20;
    std::optional<std::string> output;
    std::vector<std::string> command;
};

std::string upper_ascii(std::string text) {
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return text;
}

std::optional<int> small_number(const std::string& text, int max) {
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int value = std::stoi(text);
    return value <= max ? std::optional<int>(value) : std::nullopt;
}

Options parse_options(int argc, char** argv) {
    Options o;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            break;
        }
        if (arg == "--silent") {
            o.silent = true;
        } else if (arg == "--wait" && i + 1 < argc) {
            const auto n = small_number(argv[++i], 3600);
            if (!n) {
                throw Refusal("--wait needs a number of seconds, not '" + std::string(argv[i]) +
                              "'");
            }
            o.wait_sec = *n;
        } else if (arg == "--output" && i + 1 < argc) {
            o.output = argv[++i];
        } else {
            throw Refusal("unknown option '" + arg + "'");
        }
    }
    o.command.assign(argv + i, argv + argc);
    if (o.command.empty()) {
        throw Refusal("no command given (install, list or remove)");
    }
    return o;
}

// A side's parameters: "PortName=COMn" and the optional EmuBR / EmuOverrun switches. Gives the
// parameters as they will be listed (port name upper-cased) and the port name.
std::pair<std::string, std::string> parse_side(const std::string& params) {
    std::string port;
    std::string listed;
    std::set<std::string> seen;
    std::size_t start = 0;
    while (start <= params.size()) {
        const auto cut = std::min(params.find(',', start), params.size());
        const std::string field = params.substr(start, cut - start);
        start = cut + 1;
        const auto eq = field.find('=');
        if (eq == std::string::npos) {
            throw Refusal("bad parameter '" + field + "' in '" + params + "': expected NAME=VALUE");
        }
        const std::string key = upper_ascii(field.substr(0, eq));
        std::string value = field.substr(eq + 1);
        if (!seen.insert(key).second) {
            throw Refusal("parameter " + field.substr(0, eq) + " given twice in '" + params + "'");
        }
        if (key == "PORTNAME") {
            value = upper_ascii(value);
            const auto n = value.rfind("COM", 0) == 0 && value.size() > 3 && value[3] != '0'
                               ? small_number(value.substr(3), 255)
                               : std::nullopt;
            if (!n || *n < 1) {
                throw Refusal("invalid port name '" + field.substr(eq + 1) +
                              "': expected COM1 to COM255");
            }
            port = value;
            value = "COM" + std::to_string(*n);
        } else if (key == "EMUBR" || key == "EMUOVERRUN") {
            const std::string v = upper_ascii(value);
            if (v != "YES" && v != "NO") {
                throw Refusal("parameter " + field.substr(0, eq) + " takes yes or no, not '" +
                              value + "'");
            }
        } else {
            throw Refusal("unknown parameter '" + field.substr(0, eq) + "'");
        }
        listed += (listed.empty() ? "" : ",") + field.substr(0, eq) + "=" + value;
    }
    if (port.empty()) {
        throw Refusal("no PortName in '" + params + "'");
    }
    return {listed, port};
}

// The COM folder's lock: one change of the pair set at a time.
class FolderLock {
  public:
    FolderLock() {
        platform::ensure_com_dir();
        const fs::path path = platform::com_dir() / ".lock";
        fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!fd_ || ::flock(fd_.get(), LOCK_EX) != 0) {
            throw Refusal("cannot lock " + path.string() + ": " + std::strerror(errno));
        }
    }

  private:
    UniqueFd fd_;
};

void remove_link_to(const std::string& port, const std::string& device) {
    std::error_code ec;
    const fs::path link = platform::com_entry_path(port);
    if (fs::read_symlink(link, ec) == fs::path(device) && !ec) {
        fs::remove(link, ec);
    }
}

// Pairs whose relay has gone leave their record and links behind: clear them away.
void prune_stale_pairs() {
    for (const auto& file : platform::list_pair_records()) {
        if (!file.live) {
            remove_link_to(file.record.a.port, file.record.a.device);
            remove_link_to(file.record.b.port, file.record.b.device);
            std::error_code ec;
            fs::remove(file.path, ec);
        }
    }
}

bool pair_is_live(int number) {
    for (const auto& file : platform::list_pair_records()) {
        if (file.record.number == number) {
            return file.live;
        }
    }
    return false;
}

void wait_until_not_live(int number, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pair_is_live(number) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A relay that missed its time could still finish its pair after the install was reported as
// failed, and a later install could take the same number meanwhile. It is ended (its process
// group is the session the first child made, which outlives that child while the relay runs)
// and whatever it made so far is cleared, all under the folder lock.
void end_late_relay(pid_t group, int number) {
    if (::kill(-group, SIGKILL) == 0) {
        wait_until_not_live(number, std::chrono::seconds(5));
    }
    std::error_code ec;
    fs::remove(platform::pair_record_path(number).string() + ".tmp", ec);
    prune_stale_pairs();
}

std::string pair_lines(const platform::PairRecord& r) {
    const std::string n = std::to_string(r.number);
    return "       CNCA" + n + " " + r.a.params + "\n" + "       CNCB" + n + " " + r.b.params +
           "\n";
}

std::string install(const Options& o) {
    if (o.command.size() != 3) {
        throw Refusal("install needs exactly two parameter strings, one per side");
    }
    auto [params_a, port_a] = parse_side(o.command[1]);
    auto [params_b, port_b] = parse_side(o.command[2]);
    if (port_a == port_b) {
        throw Refusal("both sides are named " + port_a);
    }
    FolderLock lock;
    prune_stale_pairs();
    for (const auto& port : {port_a, port_b}) {
        struct stat st {};
        if (::lstat(platform::com_entry_path(port).c_str(), &st) == 0) {
            throw Refusal("port name " + port + " is already in use");
        }
    }
    std::set<int> used;
    for (const auto& file : platform::list_pair_records()) {
        used.insert(file.record.number);
    }
    platform::PairRecord record;
    while (used.count(record.number) != 0) {
        ++record.number;
    }
    const std::string tag = std::to_string(record.number);
    record.a = {port_a, params_a, "", "Portolan null-modem emulator CNCA" + tag};
    record.b = {port_b, params_b, "", "Portolan null-modem emulator CNCB" + tag};

    int ready_fds[2];
    if (::pipe2(ready_fds, O_CLOEXEC) != 0) {
        throw Refusal(std::string("pipe: ") + std::strerror(errno));
    }
    UniqueFd ready_read(ready_fds[0]);
    UniqueFd ready_write(ready_fds[1]);
    std::fflush(nullptr);
    const pid_t first = ::fork();
    if (first < 0) {
        throw Refusal(std::string("fork: ") + std::strerror(errno));
    }
    if (first == 0) {
        // Detach twice: the relay is no child of ours and leads no session, so it survives us and
        // never gets a controlling terminal.
        ready_read.reset();
        ::setsid();
        const pid_t relay = ::fork();
        if (relay == 0) {
            run_relay(record, ready_write.get());
        }
        ::_exit(relay < 0 ? 1 : 0);
    }
    ready_write.reset();
    int status = 0;
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    // The relay answers "ok" once the pair is usable, or why it is not; --wait bounds the wait.
    std::string answer;
    bool timed_out = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(std::max(o.wait_sec, 1));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{ready_read.get(), POLLIN, 0};
        const int polled = left <= 0 ? 0 : ::poll(&p, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled == 0) {
            answer = "it did not become ready within " + std::to_string(o.wait_sec) + " seconds";
            timed_out = true;
            break;
        }
        char buf[512];
        const ssize_t n = ::read(ready_read.get(), buf, sizeof buf);
        if (n > 0) {
            answer.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ready_read.reset();
    if (answer != "ok\n") {
        if (timed_out) {
            end_late_relay(first, record.number);
        }
        while (!answer.empty() && answer.back() == '\n') {
            answer.pop_back();
        }
        throw Refusal("the pair was not created: " +
                      (answer.empty() ? std::string("its relay did not start") : answer));
    }
    return pair_lines(record);
}

std::string list(const Options& o) {
    if (o.command.size() != 1) {
        throw Refusal("list takes no parameters");
    }
    std::string out;
    for (const auto& record : platform::list_live_pairs()) {
        out += pair_lines(record);
    }
    return out;
}

std::string remove(const Options& o) {
    const auto number = o.command.size() == 2 ? small_number(o.command[1], 999999) : std::nullopt;
    if (!number) {
        throw Refusal("remove needs the number of a pair");
    }
    FolderLock lock;
    for (const auto& file : platform::list_pair_records()) {
        if (file.record.number != *number) {
            continue;
        }
        if (file.live) {
            ::kill(static_cast<pid_t>(file.record.relay_pid), SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            std::error_code ec;
            while (fs::exists(file.path, ec) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (fs::exists(file.path, ec)) {
                ::kill(static_cast<pid_t>(file.record.relay_pid), SIGKILL);
                // Its lock goes only once the process is really gone; until then the pair counts
                // as live and the clearing below would leave its record and links behind.
                wait_until_not_live(*number, std::chrono::seconds(5));
            }
        }
        prune_stale_pairs();
        return "Removed CNCA" + std::to_string(*number) + " CNCB" + std::to_string(*number) + "\n";
    }
    throw Refusal("there is no pair " + std::to_string(*number));
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

}  // namespace portolan::com0com

extern "C" __attribute__((visibility("default"))) int portolan_setupc_main(int argc, char** argv) {
    using namespace portolan::com0com;
    std::optional<std::string> output;
    try {
        const Options o = parse_options(argc, argv);
        output = o.output;
        const std::string& cmd = o.command.front();
        std::string report;
        if (cmd == "install") {
            report = install(o);
        } else if (cmd == "list") {
            report = list(o);
        } else if (cmd == "remove") {
            report = remove(o);
        } else {
            throw Refusal("unknown command '" + cmd + "' (install, list or remove)");
        }
        if (output) {
            write_file(*output, report);
        } else {
            std::fputs(report.c_str(), stdout);
        }
        return 0;
    } catch (const std::exception& e) {
        const std::string line = std::string("setupc: ") + e.what() + "\n";
        std::fputs(line.c_str(), stderr);
        if (output) {
            write_file(*output, line);
        }
        return 1;
    }
}
