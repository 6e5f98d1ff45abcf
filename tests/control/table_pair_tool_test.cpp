// Pair creation with the real pair tool in a private COM folder, and with small stand-in tools
// where the case needs one (the argument vector as received, an exit code, a tool that hangs).
#include <signal.h>

#include <chrono>

#include "comports/setupc.h"
#include "control/common/real_services.h"
#include "control/main/table/settings_file.h"
#include "platform/comdir/pair_records.h"
#include "table_fixture.h"
#include "tests/comports/test_support.h"
#include "tests/support/wait_until.h"

namespace portolan::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class PairToolTest : public ::testing::Test {
  protected:
    PairToolTest() {
        real_tool = find_setupc_nearby(PORTOLAN_BUILD_DIR);
        // The program's log has made the data folder before any pair is created.
        fs::create_directories(dir.path() / "app data" / "Portolan");
    }
    ~PairToolTest() override {
        app.reset();
        for (const auto& file : platform::list_pair_records()) {
            if (!file.live) {
                continue;
            }
            const auto pid = static_cast<pid_t>(file.record.relay_pid);
            ::kill(pid, SIGTERM);
            const fs::path path = file.path;
            if (!wait_until([&path] { return !fs::exists(path); }, std::chrono::seconds(3))) {
                ::kill(pid, SIGKILL);
            }
        }
    }
    void build(const std::string& tool, std::vector<Json> list) {
        fakes.config->document = {{"setupc_path", tool}, {"ports", Json(std::move(list))}};
        AppServices services = fakes.services();
        services.com = com;
        app = MultiPortApp::create(std::move(services));
    }
    // A stand-in tool: a script named setupc.exe with setup.dll beside it.
    std::string script_tool(const std::string& body) {
        const fs::path tool = dir.path() / "stand in" / "setupc.exe";
        write_file(tool, "#!/bin/sh\n" + body, true);
        write_file(tool.parent_path() / "setup.dll", "");
        return tool.string();
    }
    std::vector<std::string> texts() const { return fakes.view->texts(); }
    std::vector<std::string> starts() { return launched_rows(*fakes.launcher, *app, START_WORKER); }
    bool logged(const std::string& line) const {
        const auto all = texts();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    TempDir dir;
    TempDir com_folder;
    EnvVar com_dir{"PORTOLAN_COM_DIR", com_folder.path().string()};
    // A data folder with a blank in its name: the output file stays one argument.
    EnvVar appdata{"APPDATA", (dir.path() / "app data").string()};
    Fakes fakes{dir.path()};
    std::shared_ptr<SystemComEnvironment> com = std::make_shared<SystemComEnvironment>();
    std::shared_ptr<MultiPortApp> app;
    std::string real_tool;
};

// A stored path with blanks around it is checked and run in the same trimmed form.
TEST_F(PairToolTest, TheToolGetsTheExactArgumentVector) {
    const fs::path got = dir.path() / "argv.txt";
    const std::string tool =
        script_tool("[ \"$1\" = list ] && exit 0\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                    got.string() + "'; done\n");
    for (const std::string& stored : {tool, "  " + tool + " \t"}) {
        SCOPED_TRACE("[" + stored + "]");
        fs::remove(got);
        build(stored, {stored_row(ID_A, "A", "127.0.0.2", "COM20", "COM21", false)});
        fakes.view->selected = {ID_A};
        app->create_pair_for_selected();
        fakes.launcher->run_all();
        const std::string out =
            (dir.path() / "app data" / "Portolan" / "setupc_COM20_COM21.log").string();
        ASSERT_TRUE(fs::exists(got));
        EXPECT_EQ(read_bytes(got), "--silent\n--wait\n20\n--output\n" + out +
                                       "\ninstall\nPortName=COM20,EmuBR=no\n"
                                       "PortName=COM21,EmuBR=no,EmuOverrun=no\n");
    }
}

TEST_F(PairToolTest, CreatesThePairThenAnExistingPairOnlyStartsWhenAsked) {
    ASSERT_FALSE(real_tool.empty());
    fakes.pair_start_delay_ms = 1000;
    build(real_tool, {stored_row(ID_A, "A", "127.0.0.2", "COM20", "COM21")});
    fakes.view->selected = {ID_A};
    app->create_pair_for_selected();
    const auto begun = std::chrono::steady_clock::now();
    fakes.launcher->run_all();
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::seconds(1));
    app->steps()._poll_queue();
    EXPECT_TRUE(logged("[A] setupc exit=0"));
    EXPECT_THAT(starts(), ElementsAre(ID_A));
    PortRow row = app->device_table().find(ID_A);
    EXPECT_TRUE(app->steps().com_inventory().pair_exists(*row));
    EXPECT_TRUE(fs::exists(dir.path() / "app data" / "Portolan" / "setupc_COM20_COM21.log"));

    // The first start ends (the fake device refuses it), so the row may be started again.
    fakes.launcher->run_all();
    app->steps()._poll_queue();
    // A row switched off is not started.
    change_row_with_id(app->steps().state()->devices, ID_A,
                       [](PortConfig& r) { r.enabled = false; });
    app->create_pair_for_selected();
    EXPECT_EQ(fakes.view->boxes.back().text, "COM-пара COM20 <-> COM21 уже существует.");
    EXPECT_EQ(starts().size(), 1u);
    change_row_with_id(app->steps().state()->devices, ID_A,
                       [](PortConfig& r) { r.enabled = true; });
    app->create_pair_for_selected();
    EXPECT_EQ(starts().size(), 2u);
    EXPECT_EQ(fakes.launcher->waiting(), 1u);  // the start worker alone, no pair tool run
}

TEST_F(PairToolTest, ExitCodeTwoStillRefreshesAndStartsASecondLater) {
    fakes.pair_start_delay_ms = 1000;
    build(script_tool("echo ' done '\nexit 2\n"), {stored_row(ID_A, "A", "127.0.0.2")});
    fakes.view->selected = {ID_A};
    app->create_pair_for_selected();
    const auto begun = std::chrono::steady_clock::now();
    fakes.launcher->run_all();
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::seconds(1));
    const std::size_t lines = texts().size();
    app->steps()._poll_queue();
    const auto all = texts();
    const std::vector<std::string> after(all.begin() + static_cast<long>(lines), all.end());
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(after[0], "[A] setupc exit=2");
    EXPECT_EQ(after[1], "done");
    EXPECT_TRUE(after[2].starts_with("COM-порты: "));
    EXPECT_THAT(starts(), ElementsAre(ID_A));
}

TEST_F(PairToolTest, AToolThatHangsGivesOneErrorLine) {
    fakes.pair_tool_timeout_sec = 1;
    // It lists at once (a listing that hangs ends the command before the install) and hangs in
    // the install.
    build(script_tool("[ \"$1\" = list ] && exit 0\nexec sleep 20\n"),
          {stored_row(ID_A, "A", "127.0.0.2")});
    fakes.view->selected = {ID_A};
    app->create_pair_for_selected();
    fakes.launcher->run_all();
    const std::size_t lines = texts().size();
    app->steps()._poll_queue();
    const auto all = texts();
    ASSERT_EQ(all.size(), lines + 1);
    EXPECT_TRUE(all.back().starts_with("[A] Ошибка создания COM-пары: TimeoutError")) << all.back();
    EXPECT_TRUE(starts().empty());
}

// A tool that cannot list its pairs (here its library is missing) ends the pair command at its
// listing, and the start command's missing-pair question is not asked (it would offer that
// command): each says why in one warning, the line the listing logged, since the log panel may
// be hidden; nothing is saved and the tool never runs.
TEST_F(PairToolTest, AToolThatCannotListMakesNoPair) {
    const fs::path ran = dir.path() / "ran";
    const std::string tool = script_tool("touch '" + ran.string() + "'\n");
    fs::remove(fs::path(tool).parent_path() / "setup.dll");
    build(tool, {stored_row(ID_A, "A", "127.0.0.2", "COM20", "COM21")});
    const std::pair<const char*, void (MultiPortApp::*)()> commands[] = {
        {"pair", &MultiPortApp::create_pair_for_selected},
        {"start", &MultiPortApp::start_selected_ports},
    };
    for (const auto& [name, command] : commands) {
        SCOPED_TRACE(name);
        const std::size_t saves = fakes.config->saves.size();
        const std::size_t lines = texts().size();
        const std::size_t shown = fakes.view->boxes.size();
        fakes.view->selected = {ID_A};
        ((*app).*command)();
        EXPECT_EQ(fakes.launcher->waiting(), 0u);
        fakes.launcher->run_all();
        const auto all = texts();
        const std::vector<std::string> logged(all.begin() + static_cast<long>(lines), all.end());
        ASSERT_THAT(logged, ElementsAre(::testing::StartsWith("Не удалось получить список COM-пар: "
                                                              "FileNotFoundError: " +
                                                              tool),
                                        "COM-порты: не найдены"));
        ASSERT_EQ(fakes.view->boxes.size(), shown + 1);
        EXPECT_EQ(fakes.view->boxes.back().kind, "warning");
        EXPECT_EQ(fakes.view->boxes.back().text, logged.front());
        EXPECT_EQ(fakes.config->saves.size(), saves);
        EXPECT_TRUE(starts().empty());
        EXPECT_FALSE(fs::exists(ran));
    }
}

TEST_F(PairToolTest, AnImportOnAFreshMachineCreatesEveryMissingPair) {
    build(real_tool, {stored_row(ID_A, "A", "127.0.0.2", "COM20", "COM21", false)});
    Json file = {{"format", "PORTOLAN_SETTINGS"},
                 {"version", 1},
                 {"setupc_path", real_tool},
                 {"ports", Json::array({stored_row(ID_B, "B", "127.0.0.3", "COM30", "COM31"),
                                        stored_row(ID_C, "C", "127.0.0.4", "COM32", "COM33")})}};
    const fs::path path = dir.path() / "in.json";
    write_file(path, settings_file_text(file));
    ASSERT_TRUE(app->import_settings(path.string()));
    for (const auto& box : fakes.view->boxes) {
        EXPECT_NE(box.kind, "warning") << box.text;
    }
    EXPECT_TRUE(logged("[B] Импорт: создаю COM-пару COM30 <-> COM31."));
    EXPECT_TRUE(logged("[C] Импорт: создаю COM-пару COM32 <-> COM33."));
    // The start pass 300 ms later brings the rows up: it starts only rows whose pair is live.
    fakes.scheduler->advance(300);
    EXPECT_THAT(starts(), ElementsAre(ID_B, ID_C));
}

}  // namespace
}  // namespace portolan::testing
