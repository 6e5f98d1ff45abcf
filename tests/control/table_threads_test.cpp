// The table commands' workers on real threads: a pair creation and the stops of a delete run
// while the window pumps its queue; every outcome arrives as messages, in order.
#include <future>

#include "control/common/real_services.h"
#include "table_fixture.h"
#include "tests/comports/test_support.h"
#include "tests/support/wait_until.h"

namespace portolan::testing {
namespace {

using ::testing::ElementsAre;

TEST(TableThreads, PairWorkerAndStopWorkersReportThroughTheQueue) {
    TempDir dir;
    EnvVar appdata("APPDATA", (dir.path() / "data").string());
    Fakes fakes(dir.path());
    auto com = std::make_shared<ScriptedComEnvironment>();
    fakes.com = com;
    fakes.config->document = {
        {"setupc_path", "/opt/setupc.exe"},
        {"ports", Json::array({stored_row(ID_A, "A", "127.0.0.2"),
                               stored_row(ID_B, "B", "127.0.0.3", "COM22", "COM23")})}};
    com->existing.insert("/opt/setupc.exe");
    com->result = {0, "installed", ""};
    AppServices services = fakes.services();
    services.launcher = std::make_shared<ThreadWorkerLauncher>();
    services.pair_start_delay_ms = 50;
    auto app = MultiPortApp::create(std::move(services));

    fakes.view->selected = {ID_A};
    app->create_pair_for_selected();
    fakes.view->selected = {ID_B};
    fakes.view->yes_no_answers.push_back(true);
    app->delete_selected_port();

    const auto started = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : fakes.view->texts()) {
            if (line.find("] Запуск моста ") != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    };
    ASSERT_TRUE(wait_until(
        [&] {
            app->steps()._poll_queue();
            return !started().empty();
        },
        std::chrono::seconds(10)));
    EXPECT_THAT(started(), ElementsAre(::testing::StartsWith("[A] Запуск моста COM20 -> ")));
    const auto texts = fakes.view->texts();
    const auto exit_line = std::find(texts.begin(), texts.end(), "[A] setupc exit=0");
    ASSERT_NE(exit_line, texts.end());
    EXPECT_EQ(*(exit_line + 1), "installed");
    EXPECT_EQ(app->device_table().rows().size(), 1u);
    // The deleted row's session was stopped directly; its worker's stop found nothing to do.
    EXPECT_EQ(app->device_table().session(ID_B), nullptr);
    app->steps()._cancel_after_callbacks();
}

// The window goes away while a pair command's install runs: the worker ends on its own thread and
// nothing reaches the window any more.
TEST(TableThreads, AControllerGoneWhileTheInstallRunsIsNotTouched) {
    TempDir dir;
    EnvVar appdata("APPDATA", (dir.path() / "data").string());
    Fakes fakes(dir.path());
    auto com = std::make_shared<ScriptedComEnvironment>();
    fakes.com = com;
    fakes.config->document = {{"setupc_path", "/opt/setupc.exe"},
                              {"ports", Json::array({stored_row(ID_A, "A", "127.0.0.2")})}};
    com->existing.insert("/opt/setupc.exe");
    std::promise<void> entered;
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    com->on_run = [&](const std::vector<std::string>&) {
        entered.set_value();
        opened.wait();
    };
    auto launcher = std::make_shared<ThreadWorkerLauncher>();
    AppServices services = fakes.services();
    services.launcher = launcher;
    services.pair_start_delay_ms = 0;
    auto app = MultiPortApp::create(std::move(services));
    fakes.view->selected = {ID_A};
    app->create_pair_for_selected();
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    const AppStatePtr state = app->steps().state();
    const std::size_t lines = fakes.view->texts().size();
    const int renders = fakes.view->renders;
    app.reset();
    open.set_value();
    ASSERT_TRUE(wait_until([&] { return launcher->idle_workers() == 1; }));
    // What it reported waits in the queue that no window pumps any more.
    EXPECT_GE(state->msg_queue.size(), 3u);  // its lines, the reading and the start
    EXPECT_EQ(fakes.view->texts().size(), lines);
    EXPECT_EQ(fakes.view->renders, renders);
}

}  // namespace
}  // namespace portolan::testing
