// The COM inventory cache: its log line, the missing-pair texts, used names and labels.
#include "app_fixture.h"

namespace portolan::testing {
namespace {

class ComCacheTest : public ControlTest {
  protected:
    void SetUp() override { build(); }
    static PortConfig row(const char* user, const char* bridge, bool enabled = true) {
        PortConfig p = default_port_config(1);
        p.user_com = user;
        p.bridge_com = bridge;
        p.enabled = enabled;
        return p;
    }
};

TEST_F(ComCacheTest, RefreshLogsTheInventoryAndCopiesThePairs) {
    fakes.com->details = {{"COM10", ""}, {"COM2", "USB Serial"}, {"COM3", ""}};
    fakes.com->pairs.user = {"COM2"};
    fakes.com->pairs.all = {"COM2", "COM3"};
    fakes.com->pairs.peer = {{"COM2", "COM3"}, {"COM3", "COM2"}};
    app->refresh_ports();
    EXPECT_EQ(texts().back(), "COM-порты: COM2 (USB Serial), COM3, COM10");
    EXPECT_EQ(app->available_com_ports, (std::vector<std::string>{"COM2", "COM3", "COM10"}));
    EXPECT_EQ(app->com0com_peer_map.at("COM3"), "COM2");
    EXPECT_EQ(fakes.com->queried.back(), "/opt/setupc.exe");

    fakes.com->details.clear();
    app->refresh_ports();
    EXPECT_EQ(texts().back(), "COM-порты: не найдены");
}

TEST_F(ComCacheTest, MissingPairTexts) {
    struct Case {
        PortConfig port;
        const char* text;
    };
    const Case cases[] = {
        {row("COM98", "COM99", false), ""},
        {row("COM20", "", true), "COM-пара не задана"},
        {row("COM20", "COM99", true), "COM-пара не создана"},
        {row(" com20 ", "COM21", true), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port.user_com + "/" + c.port.bridge_com);
        EXPECT_EQ(app->_com_pair_missing_message_cached(c.port), c.text);
    }
    // Live judgement reads the serial-port list only.
    fakes.com->live_ports = {"COM20"};
    EXPECT_TRUE(app->_com_pair_exists_cached(row("COM20", "COM21")));
    EXPECT_FALSE(app->_com_pair_exists(row("COM20", "COM21")));
    fakes.com->live_ports = {"COM20", "COM21"};
    EXPECT_TRUE(app->_com_pair_exists(row("COM20", "COM21")));
}

// A refresh works the row states out for the whole table at once; each line must still be what
// the single-row rule gives for its row.
TEST_F(ComCacheTest, TableRefreshAgreesWithTheRowRule) {
    app->ports()[1]->enabled = true;
    app->ports()[1]->user_com = "COM30";  // not in the cached inventory
    app->ports()[1]->bridge_com = "COM31";
    app->_refresh_table();
    ASSERT_EQ(fakes.view->table.size(), app->ports().size());
    for (std::size_t i = 0; i < app->ports().size(); ++i) {
        const PortConfig port = *app->ports()[i];
        EXPECT_EQ(fakes.view->table[i].values, app->_row_values(port)) << i;
        EXPECT_EQ(fakes.view->table[i].tag, app->_row_tag(port)) << i;
    }
    EXPECT_EQ(fakes.view->table[1].values[7], "COM-пара не создана");
    EXPECT_NE(fakes.view->table[0].values[7], "COM-пара не создана");
}

TEST_F(ComCacheTest, UsedNamesAndLabels) {
    app->ports()[1]->user_com = "COM21";  // the second row reuses the first row's internal side
    app->ports()[1]->bridge_com = "COM21";
    app->ports()[1]->name = " ";
    EXPECT_EQ(app->_configured_com_ports(), (std::set<std::string>{"COM20", "COM21"}));
    EXPECT_EQ(app->_configured_com_ports(ID_B), (std::set<std::string>{"COM20", "COM21"}));
    EXPECT_EQ(app->_configured_com_ports(ID_A), (std::set<std::string>{"COM21"}));
    const auto labels = app->_configured_com_labels();
    EXPECT_EQ(labels.at("COM20"), "внешний COM устройства Пресс, пара COM20 <-> COM21");
    EXPECT_EQ(labels.at("COM21"), "служебный COM устройства устройство, пара COM21 <-> COM21");
    EXPECT_EQ(app->_configured_com_labels(ID_B).at("COM21"),
              "служебный COM устройства Пресс, пара COM20 <-> COM21");
    EXPECT_TRUE(app->_suggestion_used_com_ports(ID_A).contains("COM23"));
}

}  // namespace
}  // namespace portolan::testing
