// The pair tool's one worker: its jobs run alone and in order, the window never waits for the
// tool, what the tool reports is applied when it arrives, and a window that goes away while the
// tool runs is never touched again.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "control/common/real_services.h"
#include "control/main/table/pair_tool_queue.h"
#include "table_fixture.h"
#include "tests/comports/test_support.h"
#include "tests/support/wait_until.h"

namespace portolan::testing {
namespace {

using ::testing::ElementsAre;

// A pair tool whose every run waits until the test opens the latch. Any thread.
class LatchedTool : public ComEnvironment {
  public:
    ComPortDetails list_com_port_details() override {
        return {{"COM20", ""}, {"COM21", ""}, {"COM22", ""}, {"COM23", ""}};
    }
    std::vector<std::string> list_com_ports() override {
        return {"COM20", "COM21", "COM22", "COM23"};
    }
    std::string find_setupc_nearby() override { return ""; }
    bool path_exists(const std::string& path) override { return path == "/opt/setupc.exe"; }
    Com0comPortInfo query_com0com_port_info(const std::string&) override {
        hold();
        Com0comPortInfo info;
        info.user = {"COM20"};
        info.all = {"COM20", "COM21"};
        info.peer = {{"COM20", "COM21"}, {"COM21", "COM20"}};
        return info;
    }
    SetupcRunResult run_setupc(const std::string&, const std::vector<std::string>&, int) override {
        hold();
        return {0, "", ""};
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int entered() const {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    int left() const {
        std::lock_guard lock(mutex_);
        return left_;
    }
    // The most runs that were under way at once.
    int most_at_once() const {
        std::lock_guard lock(mutex_);
        return most_;
    }

  private:
    void hold() {
        std::unique_lock lock(mutex_);
        ++entered_;
        most_ = std::max(most_, entered_ - left_);
        changed_.wait(lock, [&] { return open_; });
        ++left_;
    }
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int entered_ = 0;
    int left_ = 0;
    int most_ = 0;
};

class PairWorkerTest : public ::testing::Test {
  protected:
    void build() {
        fakes.config->document = TableTest::two_rows();
        AppServices services = fakes.services();
        services.com = tool;
        services.launcher = launcher;
        services.pair_start_delay_ms = 0;
        app = MultiPortApp::create(std::move(services));
    }
    bool logged(const std::string& line) const {
        const auto all = fakes.view->texts();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    TempDir dir;
    EnvVar appdata{"APPDATA", (dir.path() / "data").string()};
    Fakes fakes{dir.path()};
    std::shared_ptr<LatchedTool> tool = std::make_shared<LatchedTool>();
    std::shared_ptr<ThreadWorkerLauncher> launcher = std::make_shared<ThreadWorkerLauncher>();
    std::shared_ptr<MultiPortApp> app;
};

// The listing of the start-up and a pair command's run wait on a tool that does not answer; the
// window comes up, pumps and takes commands meanwhile, and the answers apply once it does.
TEST_F(PairWorkerTest, AToolThatHangsBlocksNeitherTheWindowNorItsCommands) {
    build();
    EXPECT_EQ(fakes.view->texts().back(), "Portolan started");
    ASSERT_TRUE(wait_until([&] { return tool->entered() == 1; }));

    fakes.view->selected = {ID_A};
    app->create_pair_for_selected();
    for (int i = 0; i < 3; ++i) {
        app->steps()._poll_queue();
    }
    EXPECT_TRUE(app->steps().com_inventory().com0com_user_ports.empty());
    EXPECT_EQ(fakes.view->texts().back(), "Portolan started");
    EXPECT_TRUE(fakes.view->boxes.empty());
    EXPECT_EQ(tool->entered(), 1);  // the command's listing waits its turn

    tool->open();
    ASSERT_TRUE(wait_until([&] {
        app->steps()._poll_queue();
        return !fakes.view->boxes.empty();
    }));
    EXPECT_EQ(app->steps().com_inventory().com0com_user_ports, std::set<std::string>{"COM20"});
    EXPECT_TRUE(logged("COM-порты: COM20, COM21, COM22, COM23"));
    // The fresh listing knows the pair: the command says so and starts the row.
    EXPECT_EQ(fakes.view->boxes.back().text, "COM-пара COM20 <-> COM21 уже существует.");
    EXPECT_EQ(tool->most_at_once(), 1);
    app->steps()._cancel_after_callbacks();
}

// The window goes away while the tool runs: the jobs queued behind it are dropped, the one under
// way ends on its own thread, and nothing reaches the window any more.
TEST_F(PairWorkerTest, AControllerGoneWhileTheToolRunsIsNotTouched) {
    build();
    ASSERT_TRUE(wait_until([&] { return tool->entered() == 1; }));
    fakes.view->selected = {ID_A};
    app->create_pair_for_selected();  // queued behind the running listing
    const AppStatePtr state = app->steps().state();
    const std::size_t lines = fakes.view->texts().size();
    const int renders = fakes.view->renders;
    app.reset();

    tool->open();
    ASSERT_TRUE(wait_until([&] { return tool->left() == 1 && launcher->idle_workers() == 1; }));
    EXPECT_EQ(tool->entered(), 1);
    std::vector<std::string> kinds;
    while (std::optional<QueueMessage> message = state->msg_queue.try_take()) {
        kinds.push_back(message_kind(*message));
    }
    EXPECT_THAT(kinds, ElementsAre("pair_listing"));
    EXPECT_EQ(fakes.view->texts().size(), lines);
    EXPECT_EQ(fakes.view->renders, renders);
}

// The queue on its own: jobs run one at a time in the order queued, a worker that cannot start
// leaves the queue usable, and closing drops what has not begun.
TEST(PairToolQueueTest, RunsJobsAloneInOrderAndDropsWhatIsLeftAtClose) {
    std::vector<PairToolQueue::Job> workers;
    bool refuse = false;
    auto queue = std::make_unique<PairToolQueue>([&](PairToolQueue::Job drain) {
        if (refuse) {
            throw std::runtime_error("can't start new thread");
        }
        workers.push_back(std::move(drain));
    });
    std::vector<int> ran;
    queue->post([&] { ran.push_back(1); });
    queue->post([&] { ran.push_back(2); });
    ASSERT_EQ(workers.size(), 1u);  // one worker for both
    workers.back()();
    EXPECT_THAT(ran, ElementsAre(1, 2));

    refuse = true;
    EXPECT_THROW(queue->post([&] { ran.push_back(3); }), std::runtime_error);
    refuse = false;
    queue->post([&] { ran.push_back(4); });
    ASSERT_EQ(workers.size(), 2u);
    workers.back()();
    EXPECT_THAT(ran, ElementsAre(1, 2, 4));

    // A job failing does not stop the ones behind it.
    queue->post([] { throw std::runtime_error("broken job"); });
    queue->post([&] { ran.push_back(5); });
    workers.back()();
    EXPECT_THAT(ran, ElementsAre(1, 2, 4, 5));

    queue->post([&] { ran.push_back(6); });
    queue.reset();
    workers.back()();  // the worker outlives the queue's owner and finds nothing to do
    EXPECT_THAT(ran, ElementsAre(1, 2, 4, 5));
}

TEST(PairToolQueueTest, JobsOnRealThreadsNeverOverlap) {
    auto launcher = std::make_shared<ThreadWorkerLauncher>();
    PairToolQueue queue([&](PairToolQueue::Job drain) { launcher->launch("setupc", drain); });
    std::mutex mutex;
    std::vector<int> ran;
    int at_once = 0;
    int most = 0;
    for (int i = 0; i < 20; ++i) {
        queue.post([&, i] {
            {
                std::lock_guard lock(mutex);
                most = std::max(most, ++at_once);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard lock(mutex);
            --at_once;
            ran.push_back(i);
        });
    }
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(mutex);
        return ran.size() == 20;
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(most, 1);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
    }
}

}  // namespace
}  // namespace portolan::testing
