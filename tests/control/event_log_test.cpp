// The event log: line form, file line ends, a failing file, the panel cap, the file rotation.
#include <fstream>

#include "app_fixture.h"

namespace portolan::testing {
namespace {

TEST_F(ControlTest, LogLinesGoToFileAndPanel) {
    build();
    app->log("первая\nвторая");
    const std::string file = read_bytes(fakes.log_path);
    EXPECT_TRUE(file.ends_with("[2026-01-02 03:04:05] первая\r\nвторая\r\n")) << file;
    EXPECT_EQ(fakes.view->panel.back(), "вторая");
}

TEST_F(ControlTest, AnUnusableLogFileStillReachesThePanel) {
    // The data folder cannot be made: a file stands where it should be.
    std::ofstream(dir.path() / "blocker") << "x";
    fakes.log_path = dir.path() / "blocker" / "portolan.log";
    build();
    app->log("всё равно видно");
    EXPECT_EQ(texts().back(), "всё равно видно");
}

TEST_F(ControlTest, PanelKeepsItsLastLines) {
    build();
    for (std::size_t i = 0; i < MultiPortApp::LOG_PANEL_MAX_LINES + 10; ++i) {
        app->log("строка " + std::to_string(i));
    }
    app->log("a\nb");
    EXPECT_EQ(fakes.view->panel.size(), MultiPortApp::LOG_PANEL_MAX_LINES);
    EXPECT_EQ(fakes.view->panel.back(), "b");
}

TEST(EventLogFile, MovesAFullFileAside) {
    TempDir dir;
    EventLogFile file(dir.path() / "portolan.log", 100);
    for (int i = 0; i < 12; ++i) {
        file.append("0123456789");
    }
    const auto size = std::filesystem::file_size(file.path());
    EXPECT_LE(size, 112u);
    EXPECT_TRUE(std::filesystem::exists(file.rotated_path()));
    EXPECT_EQ(file.rotated_path().filename(), "portolan.log.1");
    EXPECT_GT(std::filesystem::file_size(file.rotated_path()), 100u);
    EXPECT_EQ(EventLogFile::DEFAULT_LIMIT, 5u * 1024u * 1024u);
}

}  // namespace
}  // namespace portolan::testing
