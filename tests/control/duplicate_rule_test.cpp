// The duplicate address rule.
#include "app/constants.h"
#include "app_fixture.h"

namespace portolan::testing {
namespace {

class DuplicateRuleTest : public ControlTest {
  protected:
    void SetUp() override {
        Json doc = two_rows();
        doc["ports"].push_back(stored_row(ID_C, "Склад", "127.0.0.4", "COM24", "COM25", false));
        build(doc);
    }
    int logged(const std::string& text) {
        const auto t = texts();
        return static_cast<int>(std::count(t.begin(), t.end(), text));
    }
    static constexpr const char* RULE_LINE =
        "Найдены устройства с одинаковым IP. Дублирующиеся строки автоматически отключены.";
};

TEST_F(DuplicateRuleTest, DisablesStopsMarksSavesOnceAndNeverReenables) {
    session(ID_A)->start(row_copy(ID_A), Json(), nullptr);
    app->state()->ports()[0]->last_running = true;
    app->state()->ports()[1]->host = "127.0.0.2 ";
    app->state()->ports()[0]->host = "127.0.0.2";
    fakes.clock->set(9.0);
    EXPECT_TRUE(app->_disable_duplicate_hosts(true));

    for (const std::string& id : {ID_A, ID_B}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(app->state()->_find_port(id)->enabled);
        EXPECT_FALSE(app->state()->_find_port(id)->last_running);
        EXPECT_EQ(session(id)->stops(), 1);
        EXPECT_EQ(session(id)->calls_under_window_lock(), 0);
        const HealthRecord h = app->state()->runtime.maps().health.at(id);
        EXPECT_EQ(h.online, false);
        EXPECT_TRUE(h.blocking);
        EXPECT_EQ(h.state, DUPLICATE_IP_STATE_TEXT);
        EXPECT_EQ(h.last_check, 9.0);
    }
    EXPECT_EQ(app->state()->runtime.maps().health.at(ID_A).message,
              "Дублирующий IP 127.0.0.2. Смените IP, чтобы ввести устройство в работу.");
    EXPECT_EQ(logged(RULE_LINE), 1);
    EXPECT_EQ(fakes.config->saves.size(), 1u);

    // Later passes change nothing; the rule never enables a row again.
    app->_refresh_table();
    app->state()->ports()[1]->host = "127.0.0.9";
    app->_refresh_table();
    EXPECT_FALSE(app->state()->_find_port(ID_A)->enabled);
    EXPECT_EQ(logged(RULE_LINE), 1);
    EXPECT_EQ(fakes.config->saves.size(), 1u);
}

TEST_F(DuplicateRuleTest, DisabledRowsArePassedOverAndEmptyHostsNeverClash) {
    app->state()->ports()[2]->host =
        "127.0.0.3";  // the disabled row shares the second row's address
    app->state()->ports()[0]->host = "";
    EXPECT_TRUE(app->_disable_duplicate_hosts(false));
    EXPECT_FALSE(app->state()->_find_port(ID_B)->enabled);
    EXPECT_FALSE(app->state()->runtime.maps().health.contains(ID_C));
    EXPECT_TRUE(app->state()->_find_port(ID_A)->enabled);
    EXPECT_TRUE(fakes.config->saves.empty());
    // All duplicates disabled already: nothing more.
    EXPECT_FALSE(app->_disable_duplicate_hosts(true));
    EXPECT_EQ(app->_duplicate_ip_message(*app->state()->_find_port(ID_C)),
              "Дублирующий IP 127.0.0.3. Смените IP, чтобы ввести устройство в работу.");
    EXPECT_EQ(app->_duplicate_ip_message(*app->state()->_find_port(ID_A)), "");
}

TEST_F(DuplicateRuleTest, TheTableShowsDuplicatesOffline) {
    app->state()->ports()[2]->host = "127.0.0.2";
    app->_refresh_table();
    ASSERT_EQ(fakes.view->table.size(), 3u);
    EXPECT_EQ(fakes.view->table[0].tag, RowTag::offline);
    EXPECT_EQ(fakes.view->table[0].values[0], "Нет");
    EXPECT_EQ(fakes.view->table[0].values[7], DUPLICATE_IP_STATE_TEXT);
    EXPECT_EQ(fakes.view->table[2].values[7], DUPLICATE_IP_STATE_TEXT);
}

TEST_F(DuplicateRuleTest, CheckForTheUserInterface) {
    EXPECT_TRUE(app->_validate_unique_host_for_ui(""));
    EXPECT_TRUE(app->_validate_unique_host_for_ui("127.0.0.2", ID_A));
    EXPECT_TRUE(fakes.view->boxes.empty());
    EXPECT_FALSE(app->_validate_unique_host_for_ui(" 127.0.0.4", ID_A));  // a disabled row counts
    ASSERT_EQ(fakes.view->boxes.size(), 1u);
    EXPECT_EQ(fakes.view->boxes[0].kind, "error");
    EXPECT_EQ(fakes.view->boxes[0].title, "Portolan");
    EXPECT_EQ(fakes.view->boxes[0].text,
              "Устройство с IP  127.0.0.4 уже есть в таблице.\nСмените IP, чтобы ввести "
              "устройство в работу.");
}

}  // namespace
}  // namespace portolan::testing
