// Construction order, first log lines, the pair tool's path, and the timer layer.
#include "app_fixture.h"
#include "core/errors.h"

namespace portolan::testing {
namespace {

using ::testing::ElementsAre;

// Calls `create` directly instead of `build()`, which would replace the single COM1 with its own
// four ports. No timer is advanced, so all that is checked here happens during construction
// itself, the first drawing of the table included.
TEST_F(ControlTest, ConstructionLogsComLineThenStartedAndArmsTheFourChains) {
    fakes.com->details = {{"COM1", "Communications Port"}};
    fakes.config->document = two_rows();
    fakes.com->existing.insert("/opt/setupc.exe");
    app = MultiPortApp::create(fakes.services());

    EXPECT_TRUE(fakes.view->built);
    EXPECT_THAT(texts(), ElementsAre("COM-порты: COM1 (Communications Port)", "Portolan started"));
    // First delays, not periods: the queue pump at 150, the status tick at 800, auto start at 900
    // and health at 1500. Auto start and health then repeat every 3000.
    EXPECT_THAT(fakes.scheduler->pending_delays(), ElementsAre(150, 800, 900, 1500));
    EXPECT_EQ(app->steps().after_ids().size(), 4u);
    EXPECT_EQ(fakes.sessions->made.size(), 2u);
    ASSERT_EQ(fakes.view->table.size(), 2u);
    EXPECT_EQ(fakes.view->table[0].id, ID_A);
    EXPECT_TRUE(fakes.config->saves.empty());
    EXPECT_TRUE(fakes.view->close_handler != nullptr);
}

TEST_F(ControlTest, DuplicateAddressLineComesBeforeStartedAndSavesOnce) {
    Json doc = two_rows();
    doc["ports"][1]["host"] = " 127.0.0.2 ";
    build(doc);
    EXPECT_THAT(texts(), ElementsAre("COM-порты: COM20, COM21, COM22, COM23",
                                     "Найдены устройства с одинаковым IP. Дублирующиеся строки "
                                     "автоматически отключены.",
                                     "Portolan started"));
    EXPECT_EQ(fakes.config->saves.size(), 1u);
}

// Two rows on one address and a data folder that cannot be written: the rows are disabled in
// memory, the failed save is logged, and the window comes up.
TEST_F(ControlTest, SharedAddressesWithAnUnwritableFolderStillStart) {
    Json doc = two_rows();
    doc["ports"][1]["host"] = "127.0.0.2";
    // Must be set before `build()`, because the duplicate rule already saves during construction.
    fakes.config->fail_saves = true;
    build(doc);
    EXPECT_FALSE(row_copy(ID_A).enabled);
    EXPECT_FALSE(row_copy(ID_B).enabled);
    EXPECT_THAT(texts(), ::testing::Contains("Не удалось сохранить настройки: PermissionError: "
                                             "[Errno 13] Permission denied: 'config.json'"));
    EXPECT_EQ(texts().back(), "Portolan started");
    EXPECT_EQ(fakes.scheduler->pending(), 4u);
}

TEST_F(ControlTest, LoadNoticeIsLoggedOnceThePanelExists) {
    fakes.config->notice = "config.json unusable, kept as config.json.bad-1";
    build();
    // The notice stands at the front, ahead of the COM inventory line that otherwise opens the
    // log.
    EXPECT_EQ(texts().front(), "config.json unusable, kept as config.json.bad-1");
}

// `stored` is the path in the configuration and `found` is what a search of the machine returns,
// empty when it finds nothing. `expected` is the path the table holds after construction.
struct SetupcCase {
    const char* stored;
    bool stored_exists;
    const char* found;
    const char* expected;
};

TEST_F(ControlTest, PairToolPathIsSearchedWhenEmptyOrGone) {
    // A stored path that still exists wins over the search. One that is gone gives way only to a
    // real find: with nothing found, "/moved/setupc.exe" is kept and not blanked.
    const SetupcCase cases[] = {
        {"", false, "/found/setupc.exe", "/found/setupc.exe"},
        {"", false, "", ""},
        {"/moved/setupc.exe", false, "/found/setupc.exe", "/found/setupc.exe"},
        {"/moved/setupc.exe", false, "", "/moved/setupc.exe"},
        {"/here/setupc.exe", true, "/found/setupc.exe", "/here/setupc.exe"},
    };
    for (const SetupcCase& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each case gets its own folder and fakes, so neither the existing paths nor the saves of
        // one case reach the next.
        TempDir tmp;
        Fakes f(tmp.path());
        f.config->document = two_rows();
        f.config->document["setupc_path"] = c.stored;
        if (c.stored_exists) {
            f.com->existing.insert(c.stored);
        }
        f.com->found_setupc = c.found;
        auto a = MultiPortApp::create(f.services());
        EXPECT_EQ(a->device_table().pair_tool(), c.expected);
        EXPECT_TRUE(f.config->saves.empty());  // memory only
    }
}

TEST_F(ControlTest, BrokenPairToolDoesNotStopConstruction) {
    fakes.com->listing_failure = std::make_exception_ptr(
        FileNotFoundError("/opt/setupc.exe requires setup.dll in the same directory"));
    // The fake has a pair to offer, yet the inventory must stay empty: the listing failed, and
    // before the first good one there are no earlier pairs to keep.
    fakes.com->pairs.user = {"COM20"};
    build();
    ASSERT_GE(texts().size(), 3u);
    EXPECT_EQ(texts()[0],
              "Не удалось получить список COM-пар: FileNotFoundError: /opt/setupc.exe requires "
              "setup.dll in the same directory");
    EXPECT_EQ(texts()[1], "COM-порты: COM20, COM21, COM22, COM23");
    EXPECT_TRUE(app->steps().com_inventory().com0com_user_ports.empty());
    EXPECT_EQ(fakes.scheduler->pending(), 4u);
}

TEST_F(ControlTest, ChainsRunAtTheirPeriods) {
    build();
    const int renders = fakes.view->renders;
    fakes.scheduler->advance(800);
    // Exactly one more drawing: the pump timer, due at 150, also falls within these 800 ms and
    // draws nothing.
    EXPECT_EQ(fakes.view->renders, renders + 1);
    fakes.scheduler->advance(800);
    EXPECT_EQ(fakes.view->renders, renders + 2);
    // Pump every 150, status every 800, auto start every 3000, health every 3000.
    EXPECT_EQ(fakes.scheduler->pending(), 4u);
    EXPECT_EQ(app->steps().after_ids().size(), 4u);
    // The health tick (first at 1500) asks for a check of every row that has no record; 3000 ms
    // later the rows whose check is still under way are not asked again.
    EXPECT_EQ(checks().size(), 2u);
    // The clock goes from 1600 to 4600, past the second health tick at 4500. The launcher runs its
    // workers only step by step, so both checks are still open and the count stays at two.
    fakes.scheduler->advance(3000);
    EXPECT_EQ(checks().size(), 2u);
}

TEST_F(ControlTest, ScheduleAndCancelSemantics) {
    build();
    int runs = 0;
    TimerId id = app->steps()._schedule(10, [&] { ++runs; });
    EXPECT_TRUE(app->steps().after_ids().contains(id));
    fakes.scheduler->advance(10);
    EXPECT_EQ(runs, 1);
    // An id leaves the set when its timer fires, so the set holds only timers that can still be
    // cancelled.
    EXPECT_FALSE(app->steps().after_ids().contains(id));

    fakes.scheduler->throw_on_unknown_cancel = true;
    app->steps()._cancel_after_callbacks();
    // Cancelling also marks the app as closing. It is a one-way step of the shutdown, not a way to
    // reset the timers of a running window.
    EXPECT_TRUE(app->closing());
    EXPECT_TRUE(app->steps().after_ids().empty());
    EXPECT_EQ(fakes.scheduler->pending(), 0u);
    app->steps()._cancel_after_callbacks();  // a second call cancels nothing
    EXPECT_TRUE(app->closing());

    // A timer armed while closing still fires, but its job does not run.
    TimerId late = app->steps()._schedule(5, [&] { ++runs; });
    fakes.scheduler->advance(5);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(app->steps().after_ids().contains(late));
}

TEST_F(ControlTest, CancelIgnoresAToolkitErrorForOneId) {
    build();
    fakes.scheduler->throw_on_unknown_cancel = true;
    // An id that already fired but is still listed (the toolkit refuses it).
    TimerId fired = app->steps()._schedule(1, [] {});
    // Cancelled behind the app's back, so its set still lists an id the scheduler no longer knows.
    // The error this raises must not keep the remaining ids, those of the four chains, from being
    // cancelled.
    fakes.scheduler->cancel(fired);
    app->steps()._cancel_after_callbacks();
    EXPECT_TRUE(app->steps().after_ids().empty());
    EXPECT_EQ(fakes.scheduler->pending(), 0u);
}

TEST_F(ControlTest, ChainsEndAfterClosingAndStopTheirWork) {
    build();
    app->steps()._cancel_after_callbacks();
    // Longer than every first delay and period, so a chain that survived or armed itself again
    // would show up as a pending timer.
    fakes.scheduler->advance(10000);
    EXPECT_EQ(fakes.scheduler->pending(), 0u);
}

TEST_F(ControlTest, FailingTableRefreshKeepsTheStatusChainAlive) {
    build();
    // Only one drawing fails. Its error becomes a log line, and the status tick must still arm its
    // successor, or the table would never be drawn again.
    fakes.view->fail_renders = 1;
    fakes.scheduler->advance(800);
    EXPECT_EQ(texts().back(), "RuntimeError: invalid command name \".tree\"");
    EXPECT_EQ(fakes.scheduler->pending(), 4u);
    // Read after the failure, so the later comparison counts only drawings that follow it.
    const int renders = fakes.view->renders;
    fakes.scheduler->advance(800);
    EXPECT_GT(fakes.view->renders, renders);
}

TEST_F(ControlTest, TeardownCancelsRequestsStopsSessionsAndDestroys) {
    build();
    // Opens a start request without launching a worker; the signal is what a start under way would
    // watch, and teardown has to set it.
    const CancelSignal signal = app->steps().state()->devices.begin_start(ID_A);
    // Both sessions are held here because teardown drops them from the table, and their stop
    // counts are read afterwards.
    const auto a = session(ID_A);
    const auto b = session(ID_B);
    app->steps().destroy();
    EXPECT_TRUE(app->closing());
    EXPECT_TRUE(signal->is_set());
    EXPECT_EQ(a->stops(), 1);
    EXPECT_EQ(b->stops(), 1);
    // Every row is forgotten whole: nothing of the window's rows stays in the table.
    const RowMaps maps = app->device_table().maps();
    EXPECT_TRUE(maps.bridges.empty());
    EXPECT_TRUE(maps.start_requests.empty());
    EXPECT_TRUE(fakes.view->destroyed);
    EXPECT_EQ(fakes.scheduler->pending(), 0u);
}

}  // namespace
}  // namespace portolan::testing
