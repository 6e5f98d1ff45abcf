// Where setupc.exe is found, and running a real tool: exit codes, both outputs, the working
// folder, the argument list and the time-out.
#include "comports/setupc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "core/errors.h"
#include "tests/comports/test_support.h"
#include "tests/support/wait_until.h"

namespace portolan {
namespace {

namespace fs = std::filesystem;
using testing::EnvVar;
using testing::TempDir;
using testing::write_file;

// A tool copy: setupc.exe (a shell script) with or without setup.dll beside it.
fs::path make_tool(const fs::path& dir, const std::string& script = "exit 0\n",
                   bool with_dll = true, const std::string& name = "setupc.exe") {
    // The #! line makes the system run the text with sh whatever the file is called, so a script
    // can stand in for setupc.exe.
    write_file(dir / name, "#!/bin/sh\n" + script, true);
    if (with_dll) {
        // Empty is enough, since the tests need only its presence. Deleting it later disqualifies
        // a copy while its setupc.exe stays in place.
        write_file(dir / "setup.dll", "");
    }
    return dir / name;
}

// Starts each search test with both Program Files variables unset and PATH empty, so a tool
// installed on the machine running the tests cannot be found by chance. A test then sets only the
// places it wants searched.
class Discovery : public ::testing::Test {
  protected:
    TempDir program;
    TempDir elsewhere;
    EnvVar pf{"ProgramFiles", std::nullopt};
    EnvVar pf86{"ProgramFiles(x86)", std::nullopt};
    EnvVar path{"PATH", ""};
};

TEST_F(Discovery, FindsNothingWithoutCandidates) {
    EXPECT_EQ(find_setupc_nearby(program.path()), "");
    // Unset is a separate case from the empty PATH the fixture starts with; both must give an
    // empty string rather than an error.
    path.set(std::nullopt);
    EXPECT_EQ(find_setupc_nearby(program.path()), "");
}

TEST_F(Discovery, PrefersSignedThen64BitThenExtractedCopiesInTheDriversTree) {
    const fs::path drivers = program.path() / "drivers";
    // Best first; the loop below relies on this order.
    const char* order[] = {"com0com_win10_signed/x64", "com0com_win10_signed/x86", "extracted/x64",
                           "com0com/x64", "com0com/x86"};
    for (const char* sub : order) {
        make_tool(drivers / sub);
    }
    // A link to a folder is not followed, even to a preferred copy.
    make_tool(elsewhere.path() / "com0com_win10_signed" / "x64");
    fs::create_directory_symlink(elsewhere.path(), drivers / "aaa");
    // Each pass expects the best copy still usable, then spoils it: the first finds
    // com0com_win10_signed/x64, the second the x86 beside it, and after the fifth none is left.
    for (const char* sub : order) {
        EXPECT_EQ(find_setupc_nearby(program.path()), (drivers / sub / "setupc.exe").string());
        fs::remove(drivers / sub / "setup.dll");
    }
    // The copy behind the link still has its setup.dll, so a search that followed the link would
    // return it here.
    EXPECT_EQ(find_setupc_nearby(program.path()), "");
}

TEST_F(Discovery, TakesTheProgramTreesThenProgramFilesThenPath) {
    // Lies in the first tree searched but lacks setup.dll, so it must be passed over without
    // ending the search.
    make_tool(program.path() / "drivers" / "nodll", "exit 0\n", false);
    const auto tools =
        make_tool(program.path() / "tools" / "com0com", "exit 0\n", true, "SETUPC.EXE");
    const auto pf_tool = make_tool(elsewhere.path() / "pf" / "com0com");
    const auto pf86_tool = make_tool(elsewhere.path() / "pf86" / "com0com");
    const auto path_tool = make_tool(elsewhere.path() / "bin");
    // The trailing slash must not show in the result, which is compared as text with a path that
    // has single slashes.
    pf.set((elsewhere.path() / "pf").string() + "/");
    pf86.set((elsewhere.path() / "pf86").string());
    // Empty entries give nothing; a quoted entry is taken as it stands and never exists.
    path.set("::\"" + (elsewhere.path() / "bin").string() +
             "\":" + (elsewhere.path() / "bin").string() + "/");

    const fs::path expected[] = {tools, pf_tool, pf86_tool, path_tool};
    for (const auto& tool : expected) {
        EXPECT_EQ(find_setupc_nearby(program.path()), tool.string());
        fs::remove(tool.parent_path() / "setup.dll");
    }
    EXPECT_EQ(find_setupc_nearby(program.path()), "");
}

TEST(SetupcCandidate, NeedsTheNameAndSetupDllBeside) {
    TempDir dir;
    write_file(dir.path() / "setup.dll", "");
    // No setupc.exe is ever written here: the check goes by the name, in either case, and by the
    // setup.dll next to it.
    EXPECT_TRUE(setupc_candidate_is_usable(dir.path() / "SETUPC.EXE"));
    EXPECT_TRUE(setupc_candidate_is_usable(dir.path() / "setupc.exe"));
    EXPECT_FALSE(setupc_candidate_is_usable(dir.path() / "setupc2.exe"));
    EXPECT_FALSE(setupc_candidate_is_usable(dir.path() / "sub" / "setupc.exe"));
}

// Turns the outcome of a call into text, so one comparison covers both the error's type and its
// message. A call that throws nothing gives "no error", which matches no expected message.
std::string error_text(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return format_exception(e);
    }
    return "no error";
}

TEST(RunSetupc, RefusesMissingAndUnusableTools) {
    TempDir dir;
    const std::string missing = (dir.path() / "setupc.exe").string();
    // The blanks around the path are trimmed before the lookup, and the message shows the trimmed
    // path.
    EXPECT_EQ(error_text([&] { run_setupc("  " + missing + " ", {"list"}); }),
              "FileNotFoundError: " + missing);
    EXPECT_EQ(
        error_text([&] { run_setupc(dir.path().string(), {"list"}); }),
        "FileNotFoundError: " + dir.path().string() + " requires setup.dll in the same directory");
    const auto no_dll = make_tool(dir.path() / "bare", "exit 0\n", false);
    EXPECT_EQ(
        error_text([&] { run_setupc(no_dll.string(), {}); }),
        "FileNotFoundError: " + no_dll.string() + " requires setup.dll in the same directory");
}

TEST(RunSetupc, ReturnsExitCodeAndBothOutputsOfARealTool) {
    TempDir dir;
    // The space in the folder name checks that the path is not split. The script's pwd shows which
    // folder it runs in, and the brackets make the empty third argument visible.
    const auto tool = make_tool(dir.path() / "my tools",
                                "pwd\n"
                                "for a in \"$@\"; do echo \"[$a]\"; done\n"
                                "printf 'crlf\\r\\nlone\\rend' \n"
                                "echo 'to stderr' >&2\n"
                                "exit 1\n");
    const auto run = run_setupc(" " + tool.string() + "\t", {"install", "a b", ""});
    // A non-zero exit code is returned to the caller, not thrown.
    EXPECT_EQ(run.returncode, 1);
    EXPECT_EQ(run.stdout_text,
              (dir.path() / "my tools").string() + "\n[install]\n[a b]\n[]\ncrlf\nlone\nend");
    EXPECT_EQ(run.stderr_text, "to stderr\n");
}

TEST(RunSetupc, ReadsLargeOutputsOnBothStreams) {
    TempDir dir;
    // A megabyte is more than a pipe normally holds, and stderr is filled first. A runner that
    // read stdout to its end before touching stderr would leave the tool blocked on its write
    // until the time-out.
    const auto tool = make_tool(dir.path(),
                                "head -c 1000000 /dev/zero | tr '\\0' e >&2\n"
                                "head -c 1000000 /dev/zero | tr '\\0' o\n"
                                "printf '\\377' >&2\n");
    const auto run = run_setupc(tool.string(), {}, 20);
    EXPECT_EQ(run.returncode, 0);
    EXPECT_EQ(run.stdout_text, std::string(1000000, 'o'));
    EXPECT_EQ(run.stderr_text, "");  // not UTF-8: no text
}

TEST(RunSetupc, EndsAToolThatOutlivesItsTimeout) {
    TempDir dir;
    const fs::path pid_file = dir.path() / "child.pid";
    // The background sleep inherits the tool's outputs, so ending the shell alone would leave them
    // open for up to 30 seconds. The pid is written before the wait, so it is on disk when the
    // one-second time-out strikes.
    const auto tool = make_tool(
        dir.path(), "sleep 30 &\necho $! > '" + pid_file.string() + "'\necho started\nwait\n");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(run_setupc(tool.string(), {"list"}, 1), TimeoutError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // What the tool started went with it (a zombie waiting for its reaper counts as gone).
    std::ifstream pid_in(pid_file);
    long pid = 0;
    ASSERT_TRUE(pid_in >> pid);
    EXPECT_TRUE(
        testing::wait_until([pid] { return !testing::process_running(static_cast<pid_t>(pid)); }));
}

}  // namespace
}  // namespace portolan
