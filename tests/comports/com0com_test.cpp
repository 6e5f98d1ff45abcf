// The pair listing, and the virtual pair tool end to end: created with the program's own command
// line, listed, shown in the COM inventory, and carrying bytes both ways.
#include "comports/com0com.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "comports/com_inventory.h"
#include "comports/setupc.h"
#include "core/errors.h"
#include "core/unique_fd.h"
#include "platform/comdir/com_dir.h"
#include "platform/comdir/pair_records.h"
#include "platform/process/process.h"
#include "tests/comports/line_port.h"
#include "tests/comports/pair_tool.h"
#include "tests/comports/plain_port.h"
#include "tests/comports/test_support.h"
#include "tests/support/wait_until.h"

namespace portolan {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Set = std::set<std::string>;
using Map = std::map<std::string, std::string>;
using testing::EnvVar;
using testing::PairTool;
using testing::Port;
using testing::process_running;
using testing::TempDir;
using testing::wait_until;
using testing::write_file;

// Each row gives a tool listing and the names expected on the A side (user) and the B side
// (bridge). A pair counts only when both of its lines give a fitting port name, so a lone CNCA1
// adds nothing to either set.
TEST(ParseCom0comList, Table) {
    struct Case {
        const char* text;
        Set user;
        Set bridge;
    };
    // In the first row the value COM20,EmuBR=yes yields COM20, so the name ends at the comma. Rows
    // with lower case and with \r\n line ends must give the same upper-case names.
    const Case cases[] = {
        {"       CNCA0 PortName=COM20,EmuBR=yes\n       CNCB0 PortName=COM21\n",
         {"COM20"},
         {"COM21"}},
        {"  cnca4 portname=com7\r\n  cncb4 portname=com8\r\n", {"COM7"}, {"COM8"}},
        // Incomplete pairs are left out; the others count.
        {"CNCA1 PortName=COM1\nCNCA2 PortName=COM2\nCNCB2 PortName=COM#\n"
         "CNCA3 PortName=COM5\nCNCB3 PortName=COM6\n",
         {"COM5"},
         {"COM6"}},
        // RealPortName never counts; the last fitting field of a line does; a later line wins.
        {"CNCA5 RealPortName=COM9\nCNCB5 PortName=COM10\n", {}, {}},
        {"CNCA6 PortName=COM1 PortName=COM2\nCNCB6 PortName=COM3\nCNCB6 PortName=COM4\n",
         {"COM2"},
         {"COM4"}},
        // Pair numbers are texts: 01 and 1 are different pairs.
        {"CNCA01 PortName=COM11\nCNCB1 PortName=COM12\n", {}, {}},
        {"XCNCA7 PortName=COM1\nCNCB7x PortName=COM2\nCNCA8 PortName=COM3x\n", {}, {}},
        {"CNCAx CNCA9\tPortName=COM3\nCNCB9 PortName=COM4_ PortName=COM5,x\n", {"COM3"}, {"COM5"}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        const auto info = parse_com0com_list(c.text);
        EXPECT_EQ(info.user, c.user) << c.text;
        EXPECT_EQ(info.bridge, c.bridge) << c.text;
        // The union is built from the two expected sets, so a row cannot contradict itself about
        // all.
        Set all = c.user;
        all.insert(c.bridge.begin(), c.bridge.end());
        EXPECT_EQ(info.all, all) << c.text;
    }
    const auto info = parse_com0com_list("CNCA0 PortName=COM20\nCNCB0 PortName=COM21\n");
    // The peer map holds both directions: one pair gives two entries, so either port finds the
    // other with a single lookup.
    EXPECT_EQ(info.peer, (Map{{"COM20", "COM21"}, {"COM21", "COM20"}}));
}

fs::path make_tool(const fs::path& dir, const std::string& script, bool with_dll = true) {
    write_file(dir / "setupc.exe", "#!/bin/sh\n" + script, true);
    if (with_dll) {
        write_file(dir / "setup.dll", "");
    }
    return dir / "setupc.exe";
}

TEST(QueryCom0comPortInfo, EmptyUnlessTheToolRunsWell) {
    TempDir dir;
    // The script touches this file whenever it starts, so its absence after the first three
    // queries shows that a blank or missing path started no program.
    const fs::path marker = dir.path() / "ran";
    const auto tool = make_tool(dir.path() / "t",
                                "touch '" + marker.string() +
                                    "'\n"
                                    "echo ' CNCA0 PortName=COM20'\necho ' CNCB0 PortName=COM21'\n"
                                    "exit ${FAIL:-0}\n");
    EXPECT_TRUE(query_com0com_port_info("").all.empty());
    EXPECT_TRUE(query_com0com_port_info("   ").all.empty());
    EXPECT_TRUE(query_com0com_port_info((dir.path() / "none.exe").string()).all.empty());
    EXPECT_FALSE(fs::exists(marker));

    // The spaces around the path must be trimmed, or the tool would not be found and the set would
    // come back empty.
    EXPECT_EQ(query_com0com_port_info(" " + tool.string() + " ").all, (Set{"COM20", "COM21"}));
    // The script inherits FAIL and exits with 1, but only after printing both port lines. The
    // empty result therefore comes from the exit code: output of a failed run is thrown away even
    // when it would parse.
    EnvVar fail("FAIL", "1");
    EXPECT_TRUE(query_com0com_port_info(tool.string()).all.empty());

    // This script would exit with 0, so the exception can only come from the library that is not
    // there. A missing tool gives an empty result, a tool without its library an error.
    const auto bare = make_tool(dir.path() / "bare", "exit 0\n", false);
    EXPECT_THROW(query_com0com_port_info(bare.string()), FileNotFoundError);
}

TEST_F(PairTool, TheBuiltToolCreatesAPairThatCarriesEveryByteBothWays) {
    // Stops at once if the fixture picked another tool, since everything below is meant to test
    // the one from this build.
    ASSERT_EQ(tool, std::string(PORTOLAN_BUILD_DIR) + "/tools/com0com/setupc.exe");
    const auto started = Clock::now();
    const auto run = install("COM20", "COM21");
    // The relay keeps no part of the tool's output pipes: the run ends at once.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    ASSERT_EQ(run.returncode, 0) << run.stderr_text;

    // The install leaves a report named after both ports, user side first.
    std::ifstream report(data.path() / "setupc_COM20_COM21.log");
    const std::string report_text((std::istreambuf_iterator<char>(report)), {});
    EXPECT_NE(report_text.find("CNCA0 PortName=COM20,EmuBR=no"), std::string::npos);

    const auto info = query_com0com_port_info(tool);
    EXPECT_EQ(info.user, Set{"COM20"});
    EXPECT_EQ(info.bridge, Set{"COM21"});
    EXPECT_EQ(info.peer, (Map{{"COM20", "COM21"}, {"COM21", "COM20"}}));
    // The inventory is asked separately from the tool: both ports must show up there in number
    // order, without the tool's listing being involved.
    EXPECT_EQ(list_com_ports(), (std::vector<std::string>{"COM20", "COM21"}));
    const auto details = list_com_port_details();
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>(details.begin(), details.end())),
              (std::vector<std::pair<std::string, std::string>>{
                  {"COM20", "Portolan null-modem emulator CNCA0"},
                  {"COM21", "Portolan null-modem emulator CNCB0"}}));

    // This side stays open while the user side is opened and closed three times, so a user
    // program's close must neither end the pair nor hang up the other end.
    Port internal("COM21");
    ASSERT_TRUE(internal.is_open());
    for (int session = 0; session < 3; ++session) {
        Port user("COM20");
        ASSERT_TRUE(user.is_open());
        expect_both_ways(user, internal);
    }
    {
        // The internal side closes and comes back too.
        Port user("COM20");
        auto again = std::make_unique<Port>("COM21");
        expect_both_ways(user, *again);
        // The old port is destroyed first because make_unique opens the new one before the
        // assignment would release the old, and the two would overlap.
        again.reset();
        again = std::make_unique<Port>("COM21");
        expect_both_ways(user, *again);
    }

    // The tool removes by pair number, not by port name: 0 is the number in CNCA0 and CNCB0.
    const auto removed = run_setupc(tool, {"remove", "0"}, 30);
    EXPECT_EQ(removed.returncode, 0) << removed.stderr_text;
    EXPECT_TRUE(platform::list_com_entries().empty());
    EXPECT_TRUE(query_com0com_port_info(tool).all.empty());
}

TEST_F(PairTool, BadInputCreatesNothing) {
    // A good pair comes first, so the rows can also ask for a name already taken, and any damage
    // to an existing pair would show at the end.
    ASSERT_EQ(install("COM20", "COM21").returncode, 0);
    const auto listed = run_setupc(tool, {"list"}, 5).stdout_text;
    // The rows cover numbers just outside the accepted range (0 and 256), a leading zero, a name
    // that is no COM port, a taken name, the same name twice, an unknown option, a single port, a
    // pair number that does not exist, an unknown command and no command.
    const std::vector<std::vector<std::string>> bad = {
        {"install", "PortName=COM0", "PortName=COM22"},
        {"install", "PortName=COM22", "PortName=COM256"},
        {"install", "PortName=COM022", "PortName=COM23"},
        {"install", "PortName=LPT1", "PortName=COM23"},
        {"install", "PortName=COM20", "PortName=COM23"},
        {"install", "PortName=COM23", "PortName=COM23"},
        {"install", "PortName=COM22,Foo=1", "PortName=COM23"},
        {"install", "PortName=COM22"},
        {"remove", "7"},
        {"frob"},
        {},
    };
    for (const auto& args : bad) {
        const auto run = run_setupc(tool, args, 30);
        EXPECT_NE(run.returncode, 0) << ::testing::PrintToString(args);
        // A refusal must also say something on the error stream, as the exit code alone would not
        // tell a user what was wrong.
        EXPECT_NE(run.stderr_text, "") << ::testing::PrintToString(args);
    }
    // Two entries are the two sides of the one good pair; a half-made pair would leave a third.
    EXPECT_EQ(platform::list_com_entries().size(), 2u);
    EXPECT_EQ(run_setupc(tool, {"list"}, 5).stdout_text, listed);
}

TEST_F(PairTool, APairWhoseRelayDiedIsClearedAway) {
    ASSERT_EQ(install("COM30", "COM31").returncode, 0);
    const auto records = platform::list_live_pairs();
    // An assertion that ends the test, because the next step reads records[0].
    ASSERT_EQ(records.size(), 1u);
    ::kill(static_cast<pid_t>(records[0].relay_pid), SIGKILL);
    // SIGKILL leaves the relay no chance to clean up, so the listing itself has to notice the
    // death. The wait is needed because the process ends some time after the signal is sent.
    EXPECT_TRUE(wait_until([] { return platform::list_live_pairs().empty(); }));
    EXPECT_TRUE(query_com0com_port_info(tool).all.empty());
    // The same two names are used again on purpose: links left over from the dead pair would make
    // them count as taken.
    const auto again = install("COM30", "COM31");
    EXPECT_EQ(again.returncode, 0) << again.stderr_text;
    EXPECT_EQ(query_com0com_port_info(tool).user, Set{"COM30"});
}

TEST_F(PairTool, RemovingAPairWhoseRelayHangsLeavesNothingBehind) {
    ASSERT_EQ(install("COM32", "COM33").returncode, 0);
    const auto records = platform::list_live_pairs();
    ASSERT_EQ(records.size(), 1u);
    // A stopped relay cannot take its own links away: the tool has to end it and clear them.
    ::kill(static_cast<pid_t>(records[0].relay_pid), SIGSTOP);
    const auto removed = run_setupc(tool, {"remove", "0"}, 30);
    EXPECT_EQ(removed.returncode, 0) << removed.stderr_text;
    EXPECT_TRUE(platform::list_com_entries().empty());
    // The links and the pair's record are checked apart, as either could stay behind without the
    // other.
    EXPECT_TRUE(platform::list_pair_records().empty());
}

// Running, not ended and not a zombie waiting for its reaper.
TEST_F(PairTool, ARelayWhoseFolderWasClearedEnds) {
    ASSERT_EQ(install("COM36", "COM37").returncode, 0);
    const auto records = platform::list_live_pairs();
    ASSERT_EQ(records.size(), 1u);
    // Taken before the folder is emptied, since afterwards no record can supply the number.
    const auto pid = static_cast<pid_t>(records[0].relay_pid);
    // The folder is emptied under the running pair (a session's runtime folder removed at
    // log-out): nothing could find this relay again to remove it.
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        fs::remove(entry.path());
    }
    EXPECT_TRUE(wait_until([pid] { return !process_running(pid); }, std::chrono::seconds(10)));
    // The check above does not end the test on failure, so a relay that is still running is killed
    // here and does not outlive it.
    if (process_running(pid)) {
        ::kill(pid, SIGKILL);
    }
}

// A test that crashes runs no clean-up of its own: the pair it made must not outlive it for good.
// The test runs itself as a child that makes a pair, tells its relay and is killed.
TEST_F(PairTool, APairOfATestThatCrashedEndsSoonAfter) {
    constexpr const char* kChild = "PORTOLAN_CRASHING_PAIR_TEST";
    // Only the child sees this variable, and its value is the file for the relay's process number.
    // The number has to be written before the kill, because nothing after SIGKILL runs.
    if (const char* told = std::getenv(kChild)) {
        ASSERT_EQ(install("COM20", "COM21").returncode, 0);
        write_file(told, std::to_string(relay_pid()));
        ::kill(::getpid(), SIGKILL);
    }
    const fs::path told = data.path() / "relay";
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The link names the running test program, so the child is the same build wherever it was
    // started from.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    platform::ProcessOutput run;
    {
        // The variable is confined to this block, so it is set just while the child runs.
        EnvVar child(kChild, told.string());
        run =
            platform::run_process(self,
                                  {self.string(), std::string("--gtest_filter=") +
                                                      test->test_suite_name() + "." + test->name()},
                                  "/", std::chrono::seconds(60), "the crashing test hangs");
    }
    // An end by signal is reported as the negative signal number, here -9. Any other value means
    // the child failed before its own kill, and the file may hold no number.
    ASSERT_EQ(run.exit_code, -SIGKILL) << run.out << run.err;
    const pid_t relay = static_cast<pid_t>(std::stol(testing::read_bytes(told)));
    // kill() takes 0 and negative numbers as process groups or as every process it may signal, so
    // the clean-up below must not be reached with one.
    ASSERT_GT(relay, 0);
    EXPECT_TRUE(wait_until([relay] { return !process_running(relay); }, std::chrono::seconds(5)));
    if (process_running(relay)) {
        ::kill(relay, SIGKILL);
    }
}

TEST_F(PairTool, TheRegistryViewListsPresentDevicesOnly) {
    // COM5 points at a device that exists, COM6 at nothing, and COM7x is no COM name, so one port
    // is left.
    fs::create_symlink("/dev/null", folder.path() / "COM5");
    fs::create_symlink(folder.path() / "gone", folder.path() / "COM6");
    write_file(folder.path() / "COM7x", "");
    EXPECT_EQ(list_com_ports(), std::vector<std::string>{"COM5"});
    // COM5 belongs to no pair, so it is listed with an empty description and is not left out.
    EXPECT_EQ(list_com_port_details().at("COM5"), "");
}

}  // namespace
}  // namespace portolan
