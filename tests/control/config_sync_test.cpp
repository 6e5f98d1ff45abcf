// Configuration migration and the saves.
#include "app_fixture.h"

namespace portolan::testing {
namespace {

// `names` fixes both the count and the order of the rows a document must turn into; `what` labels
// a failing case in the trace.
struct MigrationCase {
    const char* what;
    Json loaded;
    std::vector<std::string> names;
    Json setupc_path;
};

TEST(Migration, Layouts) {
    // An entry without a usable name is named after its 1-based place: the 5 in third place
    // becomes "WT32-3", so a bad entry loses its settings but not its place.
    const MigrationCase cases[] = {
        {"no file: defaults without ports", Json{{"host", "127.0.0.1"}}, {"WT32-1"}, ""},
        {"empty list", Json{{"ports", Json::array()}, {"setupc_path", "/x"}}, {"WT32-1"}, "/x"},
        {"ports not a list: flat layout",
         Json{{"ports", Json::object()}, {"name", "Плоский"}},
         {"Плоский"},
         ""},
        {"ports null", Json{{"ports", nullptr}}, {"WT32-1"}, ""},
        {"non-object entry keeps its place",
         Json{{"ports", Json::array({Json{{"name", "A"}}, Json{{"name", "B"}}, 5})}},
         {"A", "B", "WT32-3"},
         ""},
        {"not an object at all", Json::array({1, 2}), {"WT32-1"}, ""},
    };
    for (const MigrationCase& c : cases) {
        SCOPED_TRACE(c.what);
        MultiPortConfig cfg = migrate_config(c.loaded);
        std::vector<std::string> names;
        for (const PortRow& row : cfg.ports) {
            names.push_back(row->name);
            // None of these documents carries an id, so each id checked here was made during
            // migration.
            EXPECT_EQ(row->id.size(), 32u);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(cfg.setupc_path, c.setupc_path);
        Json saved = cfg.to_json();
        // With two keys left at the top, the flat layout's `host` and `name` cannot remain beside
        // the rows. "ports" sorts before "setupc_path", so the next check also fails if the keys
        // come out alphabetically.
        EXPECT_EQ(saved.size(), 2u);
        EXPECT_EQ(saved.begin().key(), "setupc_path");
    }
}

TEST(Migration, FlatLayoutKeepsItsDeviceSettings) {
    Json flat{{"host", "127.0.0.5"},   {"tcp_port", 4005},    {"user_com", "com40"},
              {"bridge_com", "COM41"}, {"setupc_path", "/p"}, {"enabled", false}};
    MultiPortConfig cfg = migrate_config(flat);
    ASSERT_EQ(cfg.ports.size(), 1u);
    EXPECT_EQ(cfg.ports[0]->host, "127.0.0.5");
    EXPECT_EQ(cfg.ports[0]->tcp_port, 4005);
    EXPECT_EQ(cfg.ports[0]->user_com, "COM40");
    EXPECT_FALSE(cfg.ports[0]->enabled);
    EXPECT_EQ(cfg.setupc_path, "/p");
}

TEST(Migration, DuplicateAndEmptyIdsGetNewIds) {
    const std::string a(32, 'a');
    Json doc{{"ports",
              Json::array({Json{{"id", a}}, Json{{"id", a}}, Json{{"id", ""}}, Json{{"id", a}}})}};
    MultiPortConfig cfg = migrate_config(doc);
    std::set<std::string> ids;
    for (const PortRow& row : cfg.ports) {
        ids.insert(row->id);
    }
    // Four distinct ids for four entries: the two repeats and the empty one were each replaced,
    // and no row was dropped.
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(cfg.ports[0]->id, a);  // the first keeps its id
}

class ConfigSyncTest : public ControlTest {
  protected:
    void SetUp() override { build(); }
};

TEST_F(ConfigSyncTest, FullSaveSyncsRowsWithSessionsOnly) {
    session(ID_A)->start(row_copy(ID_A), Json(), nullptr);
    session(ID_A)->fail_pump();  // running, stop event set: not running for the file
    // Set by hand, so the false expected in the file can only come from the sync with the session.
    change_row(app->steps().state()->devices, 0, [](PortConfig& row) { row.last_running = true; });
    // The reverse case: the test leaves this row's flag alone, and the running session makes it
    // true in the file.
    session(ID_B)->start(row_copy(ID_B), Json(), nullptr);
    PortConfig added = default_port_config(3);
    added.last_running = true;  // no session yet: keeps its flag
    app->steps().state()->devices.add(added);

    app->steps().save_config();
    const Json& doc = fakes.config->saves.back();
    EXPECT_EQ(doc["setupc_path"], "/opt/setupc.exe");
    EXPECT_FALSE(doc["ports"][0]["last_running"].get<bool>());
    EXPECT_TRUE(doc["ports"][1]["last_running"].get<bool>());
    EXPECT_TRUE(doc["ports"][2]["last_running"].get<bool>());
}

// A stop result clears its row's flag and saves; the other rows are written as they stand, not
// synced from their sessions. A result for a row that is gone changes nothing.
TEST_F(ConfigSyncTest, AStopResultWritesOneRowsFlag) {
    change_row(app->steps().state()->devices, 1, [](PortConfig& row) { row.last_running = true; });
    // This session runs while its row's flag is still false. A full save would write true here, so
    // the false expected below shows that the sync was skipped.
    session(ID_A)->start(row_copy(ID_A), Json(), nullptr);
    StopResult gone;
    gone.port_id = "unknown";
    // All but the id is copied from a real row, so the id alone must get this result ignored.
    gone.cfg = row_copy(ID_B);
    gone.cfg.id = "unknown";
    app->steps().apply_message(gone);
    EXPECT_TRUE(fakes.config->saves.empty());

    StopResult r;
    r.port_id = ID_B;
    r.cfg = row_copy(ID_B);
    r.bridge = app->device_table().session(ID_B);
    r.generation = session(ID_B)->generation();
    app->steps().apply_message(r);
    EXPECT_FALSE(app->device_table().rows()[1]->last_running);
    ASSERT_EQ(fakes.config->saves.size(), 1u);
    EXPECT_FALSE(fakes.config->saves[0]["ports"][0]["last_running"].get<bool>());
    EXPECT_FALSE(fakes.config->saves[0]["ports"][1]["last_running"].get<bool>());
}

}  // namespace
}  // namespace portolan::testing
