// wt32sim: one simulated WT32 device for manual runs and tests of the whole program.
//
//   wt32sim --host 127.0.0.N [--http-port 80] [--password P] [--bridge-port 4001]
//           [--line echo|modbus] [--unit 1] [--apply-delay SEC] [--legacy]
//           [--refuse-login] [--chunked] [--slow SEC] [--silent] [--mode NAME]
//           [--other-client IP]
//
// Prints "ready" once it listens (the addresses go to standard error), then reads fault
// commands from standard input, one per line (see WT32Sim::command), answering each with one
// line; runs until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "core/errors.h"
#include "tools/wt32sim/wt32_sim.h"

using portolan::wt32sim::LineMode;
using portolan::wt32sim::SimOptions;
using portolan::wt32sim::WT32Sim;

namespace {

int usage(const std::string& why) {
    std::cerr << "wt32sim: " << why << "\n"
              << "usage: wt32sim --host 127.0.0.N [--http-port 80] [--password P] "
                 "[--bridge-port 4001] [--line echo|modbus] [--unit 1] [--apply-delay SEC] "
                 "[--legacy] [--refuse-login] [--chunked] [--slow SEC] [--silent] "
                 "[--mode NAME] [--other-client IP]\n";
    return 2;
}

bool loopback(const std::string& host) {
    return host.rfind("127.", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    std::vector<std::string> faults;
    bool have_host = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::invalid_argument(arg + " needs a value");
            }
            return argv[++i];
        };
        try {
            if (arg == "--host") {
                options.host = value();
                have_host = true;
            } else if (arg == "--http-port") {
                options.http_port = std::stoi(value());
            } else if (arg == "--password") {
                options.password = value();
            } else if (arg == "--bridge-port") {
                options.bridge_port = std::stoi(value());
            } else if (arg == "--line") {
                const std::string line = value();
                if (line != "echo" && line != "modbus") {
                    return usage("--line is echo or modbus");
                }
                options.line = line == "echo" ? LineMode::echo : LineMode::modbus;
            } else if (arg == "--unit") {
                options.unit = std::stoi(value());
            } else if (arg == "--apply-delay") {
                options.apply_delay_sec = std::stod(value());
            } else if (arg == "--legacy") {
                options.legacy_firmware = true;
            } else if (arg == "--refuse-login") {
                faults.push_back("refuse-login on");
            } else if (arg == "--chunked") {
                faults.push_back("chunked on");
            } else if (arg == "--silent") {
                faults.push_back("silent on");
            } else if (arg == "--slow") {
                faults.push_back("slow " + value());
            } else if (arg == "--mode") {
                faults.push_back("mode " + value());
            } else if (arg == "--other-client") {
                faults.push_back("other-client " + value());
            } else {
                return usage("unknown argument " + arg);
            }
        } catch (const std::exception& e) {
            return usage(e.what());
        }
    }
    if (!have_host || !loopback(options.host)) {
        return usage("--host must be a loopback address (127.x.x.x)");
    }

    // Signals are taken by sigwait in this thread only.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        WT32Sim sim(options);
        for (const auto& fault : faults) {
            sim.command(fault);
        }
        std::cerr << "wt32sim: http " << options.host << ":" << sim.http_port() << ", bridge "
                  << options.host << ":" << sim.bridge_port() << std::endl;
        std::cout << "ready" << std::endl;
        std::thread([&sim] {
            std::string line;
            while (std::getline(std::cin, line)) {
                if (!line.empty()) {
                    std::cout << sim.command(line) << std::endl;
                }
            }
        }).detach();
        int sig = 0;
        sigwait(&stop_signals, &sig);
        sim.stop();
        // Leaves without destroying `sim`: the stdin reader may still be blocked in a read or be
        // running a command on it.
        std::fflush(stdout);
        std::_Exit(0);
    } catch (const std::exception& e) {
        std::cerr << "wt32sim: " << portolan::format_exception(e) << std::endl;
        return 1;
    }
}
