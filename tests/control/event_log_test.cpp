// The event log: line form, file line ends, a failing file, the panel cap, the file rotation.
#include <fstream>

#include "app/constants.h"
#include "app_fixture.h"
#include "core/utf8.h"

namespace portolan::testing {
namespace {

TEST_F(ControlTest, LogLinesGoToFileAndPanel) {
    build();
    app->steps().log("первая\nвторая");
    const std::string file = read_bytes(fakes.log_path);
    EXPECT_TRUE(file.ends_with("[2026-01-02 03:04:05] первая\r\nвторая\r\n")) << file;
    EXPECT_EQ(fakes.view->panel.back(), "вторая");
}

TEST_F(ControlTest, AnUnusableLogFileStillReachesThePanel) {
    // The data folder cannot be made: a file stands where it should be.
    std::ofstream(dir.path() / "blocker") << "x";
    fakes.log_path = dir.path() / "blocker" / "portolan.log";
    build();
    app->steps().log("всё равно видно");
    EXPECT_EQ(texts().back(), "всё равно видно");
}

TEST_F(ControlTest, PanelKeepsItsLastLines) {
    build();
    for (std::size_t i = 0; i < MultiPortApp::LOG_PANEL_MAX_LINES + 10; ++i) {
        app->steps().log("строка " + std::to_string(i));
    }
    app->steps().log("a\nb");
    EXPECT_EQ(fakes.view->panel.size(), MultiPortApp::LOG_PANEL_MAX_LINES);
    EXPECT_EQ(fakes.view->panel.back(), "b");
}

// The cap keeps the last lines exactly: the line that fills the panel is shown whole, the next
// one takes the oldest line's place.
TEST_F(ControlTest, PanelCapHoldsExactlyAtItsEdge) {
    build();
    const std::vector<std::string> first = texts();  // the start-up lines
    ASSERT_GE(first.size(), 2u);
    for (std::size_t i = first.size() + 1; i <= MultiPortApp::LOG_PANEL_MAX_LINES; ++i) {
        app->steps().log("строка " + std::to_string(i));
    }
    ASSERT_EQ(fakes.view->panel.size(), MultiPortApp::LOG_PANEL_MAX_LINES);
    EXPECT_EQ(texts().front(), first[0]);
    EXPECT_EQ(texts().back(), "строка 5000");
    app->steps().log("строка 5001");
    ASSERT_EQ(fakes.view->panel.size(), MultiPortApp::LOG_PANEL_MAX_LINES);
    EXPECT_EQ(texts().front(), first[1]);
    EXPECT_EQ(texts().back(), "строка 5001");
}

// The panel is an editable text: a user may empty it, and the lines that follow must show.
TEST_F(ControlTest, PanelEmptiedByHandShowsTheLinesThatFollow) {
    build();
    for (std::size_t i = 0; i < MultiPortApp::LOG_PANEL_MAX_LINES; ++i) {
        app->steps().log("строка " + std::to_string(i));
    }
    fakes.view->panel.clear();
    app->steps().log("после очистки");
    app->steps().log("ещё\nодна");
    EXPECT_THAT(texts(), ::testing::ElementsAre("после очистки", "ещё", "одна"));
}

// A name of a hundred thousand characters from an old file: it is kept in the row, and cut in
// the table, in the session's lines and in every log line, so the panel never takes it whole.
TEST_F(ControlTest, HostileLongNameIsKeptButCutWhereShown) {
    std::string name;
    for (int i = 0; i < 100000; ++i) {
        name += "я";
    }
    Json doc = two_rows();
    doc["ports"][0]["name"] = name;
    build(doc);
    EXPECT_EQ(app->device_table().rows()[0]->name, name);
    app->steps()._refresh_table();
    ASSERT_FALSE(fakes.view->table.empty());
    std::string shown;
    for (std::size_t i = 0; i < PORT_NAME_MAX_CHARS; ++i) {
        shown += "я";
    }
    shown += "...";
    EXPECT_EQ(fakes.view->table[0].values[1], shown);

    session(ID_A)->log("Подключено.");
    pump();
    EXPECT_EQ(texts().back(), "[" + shown + "] Подключено.");

    app->steps().log("Удалены порты: " + name + ".\nвторая");
    const auto t = texts();
    EXPECT_EQ(utf8::length(t[t.size() - 2]), LOG_LINE_MAX_CHARS + 3);
    EXPECT_EQ(t.back(), "вторая");
    EXPECT_LT(read_bytes(fakes.log_path).size(), 3 * 2 * LOG_LINE_MAX_CHARS);
    EXPECT_TRUE(fakes.config->saves.empty());  // the file keeps its name as it was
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
