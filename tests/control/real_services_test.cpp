// The controller on the program's own services (sessions, COM environment, configuration file,
// device client, threads), with only the window and its timers faked.
#include <fstream>

#include "app/config_store.h"
#include "app/paths.h"
#include "control/common/real_services.h"
#include "fakes/fakes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace portolan::testing {
namespace {

// Takes one controller from creation to exit on real services while the window and the timers are
// moved by hand. The configuration is written first because create() loads its rows from that
// file, and it is read back from disk after exit_program(). The stored tool path names an unusable
// tool, so listing the pairs fails, is logged, and start-up still goes on to its last line.
TEST(RealServices, RunsTimersSurvivesABrokenPairToolAndSavesAtExit) {
    TempDir dir;
    // Something that is no usable pair tool (no setup.dll beside it).
    const auto tool = dir.path() / "setupc.exe";
    std::ofstream(tool) << "#!/bin/sh\n";
    const auto config_path = dir.path() / "config.json";
    // The row gives only some of its fields; last_running is not among them, yet it is in the file
    // after the exit.
    ConfigStore(config_path)
        .save(Json{{"setupc_path", tool.string()},
                   {"ports", Json::array({Json{{"id", std::string(32, '1')},
                                               {"name", "Стенд"},
                                               {"host", "127.0.0.2"},
                                               {"user_com", "COM20"},
                                               {"bridge_com", "COM21"}}})}});

    Fakes fakes(dir.path());
    // Starts from the full set of fakes; whatever is not replaced below stays fake.
    AppServices services = fakes.services();
    services.sessions = std::make_shared<PortolanSessionFactory>();
    services.com = std::make_shared<SystemComEnvironment>();
    services.config = std::make_shared<FileConfigStorage>(config_path);
    services.device_clients = std::make_shared<Wt32ClientFactory>();
    services.launcher = std::make_shared<ThreadWorkerLauncher>();
    auto app = MultiPortApp::create(services);

    const auto texts = fakes.view->texts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_TRUE(texts[0].starts_with("Не удалось получить список COM-пар: FileNotFoundError: "))
        << texts[0];
    EXPECT_EQ(texts.back(), "Portolan started");
    ASSERT_TRUE(app->device_table().session(std::string(32, '1')));

    fakes.scheduler->advance(10000);
    // Each of the four repeating timers has re-armed itself during these ten seconds, and none was
    // added twice.
    EXPECT_EQ(fakes.scheduler->pending(), 4u);
    ASSERT_EQ(fakes.view->table.size(), 1u);
    EXPECT_EQ(fakes.view->table[0].values[8], "C 0/0 T 0/0");

    // Only the creation of a client is checked; nothing is requested through it here.
    DeviceClientPtr client = services.device_clients->create("127.0.0.2", "", 0.5);
    EXPECT_TRUE(client != nullptr);

    app->exit_program();
    EXPECT_TRUE(fakes.view->destroyed);
    EXPECT_EQ(fakes.scheduler->pending(), 0u);
    // A new store reads the file itself, so the values come from disk and not from the
    // controller's memory.
    const Json saved = ConfigStore(config_path).load().config;
    EXPECT_EQ(saved["ports"][0]["name"], "Стенд");
    EXPECT_FALSE(saved["ports"][0]["last_running"].get<bool>());
}

}  // namespace
}  // namespace portolan::testing
