// The fixture of the pair tool's tests: a COM folder of the test's own where the built tool makes
// its pairs.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "comports/setupc.h"
#include "platform/comdir/pair_records.h"
#include "tests/comports/test_support.h"
#include "tests/support/wait_until.h"

namespace portolan::testing {

// A COM folder of the test's own; every relay started in it is ended with the test, and ends by
// itself soon after a test that crashed.
class PairTool : public ::testing::Test {
  protected:
    TempDir data;
    TempDir folder;
    SweepAtExit sweep{{folder.path(), data.path()}};
    EnvVar com_dir{"PORTOLAN_COM_DIR", folder.path().string()};
    std::string tool = find_setupc_nearby(PORTOLAN_BUILD_DIR);

    ~PairTool() override {
        for (const auto& file : platform::list_pair_records()) {
            if (!file.live) {
                continue;
            }
            const auto pid = static_cast<pid_t>(file.record.relay_pid);
            ::kill(pid, SIGTERM);
            const std::filesystem::path path = file.path;
            if (!wait_until([&path] { return !std::filesystem::exists(path); },
                            std::chrono::seconds(3))) {
                ::kill(pid, SIGKILL);
            }
        }
    }

    SetupcRunResult install(const std::string& a, const std::string& b) {
        const std::filesystem::path out = data.path() / ("setupc_" + a + "_" + b + ".log");
        return run_setupc(
            tool,
            {"--silent", "--wait", "20", "--output", out.string(), "install",
             "PortName=" + a + ",EmuBR=no", "PortName=" + b + ",EmuBR=no,EmuOverrun=no"},
            30);
    }

    // The relay of the one pair installed.
    static pid_t relay_pid() {
        const auto pairs = platform::list_live_pairs();
        return pairs.size() == 1 ? static_cast<pid_t>(pairs[0].relay_pid) : -1;
    }
};

}  // namespace portolan::testing
