// The duplicate address rule.
#include "app/constants.h"
#include "app_fixture.h"

namespace portolan::testing {
namespace {

// Adds a third row, disabled and on an address of its own, to the two enabled ones. A test makes a
// clash by moving a row's host. The third row's pair, COM24 and COM25, is not among the ports that
// `build()` lists.
class DuplicateRuleTest : public ControlTest {
  protected:
    void SetUp() override {
        Json doc = two_rows();
        doc["ports"].push_back(stored_row(ID_C, "Склад", "127.0.0.4", "COM24", "COM25", false));
        build(doc);
    }
    // Counts whole lines equal to `text`, so a repeated pass that logs the rule again shows up as
    // 2.
    int logged(const std::string& text) {
        const auto t = texts();
        return static_cast<int>(std::count(t.begin(), t.end(), text));
    }
    static constexpr const char* RULE_LINE =
        "Найдены устройства с одинаковым IP. Дублирующиеся строки автоматически отключены.";
};

TEST_F(DuplicateRuleTest, DisablesStopsMarksSavesOnceAndNeverReenables) {
    session(ID_A)->start(row_copy(ID_A), Json(), nullptr);
    change_row(app->steps().state()->devices, 0, [&](PortConfig& row) { row.last_running = true; });
    // The trailing space must not hide the clash: hosts are compared trimmed.
    change_row(app->steps().state()->devices, 1, [&](PortConfig& row) { row.host = "127.0.0.2 "; });
    change_row(app->steps().state()->devices, 0, [&](PortConfig& row) { row.host = "127.0.0.2"; });
    // A recognizable time, found again below as the `last_check` of both records.
    fakes.clock->set(9.0);
    app->steps()._reconcile_rows();  // the status tick applies the rule before drawing

    for (const std::string& id : {ID_A, ID_B}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(app->device_table().find(id)->enabled);
        EXPECT_FALSE(app->device_table().find(id)->last_running);
        // The second row's session was never started and is stopped all the same: the rule does
        // not ask first whether a session runs.
        EXPECT_EQ(session(id)->stops(), 1);
        // The rule has to let go of the table lock before it calls into a session; the fake counts
        // the calls made while it is held.
        EXPECT_EQ(session(id)->calls_under_table_lock(), 0);
        const HealthRecord h = app->device_table().maps().health.at(id);
        EXPECT_EQ(h.online, false);
        EXPECT_TRUE(h.blocking);
        EXPECT_EQ(h.state, DUPLICATE_IP_STATE_TEXT);
        EXPECT_EQ(h.last_check, 9.0);
    }
    EXPECT_EQ(app->device_table().maps().health.at(ID_A).message,
              "Дублирующий IP 127.0.0.2. Смените IP, чтобы ввести устройство в работу.");
    EXPECT_EQ(logged(RULE_LINE), 1);
    EXPECT_EQ(fakes.config->saves.size(), 1u);

    // Later passes change nothing; the rule never enables a row again.
    app->steps()._reconcile_rows();
    change_row(app->steps().state()->devices, 1, [&](PortConfig& row) { row.host = "127.0.0.9"; });
    app->steps()._reconcile_rows();
    EXPECT_FALSE(app->device_table().find(ID_A)->enabled);
    EXPECT_EQ(logged(RULE_LINE), 1);
    EXPECT_EQ(fakes.config->saves.size(), 1u);
}

TEST_F(DuplicateRuleTest, DisabledRowsArePassedOverAndEmptyHostsNeverClash) {
    // The disabled row shares the second row's address.
    change_row(app->steps().state()->devices, 2, [](PortConfig& row) { row.host = "127.0.0.3"; });
    change_row(app->steps().state()->devices, 0, [&](PortConfig& row) { row.host = ""; });
    app->steps()._reconcile_rows();
    // The disabled third row still counts as the other half of a clash, so the enabled row sharing
    // its address is switched off.
    EXPECT_FALSE(app->device_table().find(ID_B)->enabled);
    // The disabled row itself is passed over: nothing had to be switched off, so no health record
    // is written for it.
    EXPECT_FALSE(app->device_table().maps().health.contains(ID_C));
    EXPECT_TRUE(app->device_table().find(ID_A)->enabled);
    EXPECT_EQ(fakes.config->saves.size(), 1u);
    // All duplicates disabled already: nothing more.
    app->steps()._reconcile_rows();
    EXPECT_EQ(fakes.config->saves.size(), 1u);

    // A start of a row on a shared address is refused with the rule's text; a row without an
    // address clashes with nothing and starts.
    change_row_with_id(app->steps().state()->devices, ID_C,
                       [&](PortConfig& r) { r.enabled = true; });
    app->steps().orchestration().start_port(ID_C);
    ASSERT_FALSE(fakes.view->boxes.empty());
    EXPECT_EQ(fakes.view->boxes.back().kind, "warning");
    EXPECT_EQ(fakes.view->boxes.back().text,
              "Дублирующий IP 127.0.0.3. Смените IP, чтобы ввести устройство в работу.");
    EXPECT_FALSE(app->device_table().find(ID_C)->enabled);
    const std::size_t boxes = fakes.view->boxes.size();
    app->steps().orchestration().start_port(ID_A);
    EXPECT_EQ(fakes.view->boxes.size(), boxes);
    // The one waiting worker belongs to the row without an address; the refused start launched
    // none.
    EXPECT_EQ(fakes.launcher->waiting(), 1u);
}

TEST_F(DuplicateRuleTest, TheTableShowsDuplicatesOffline) {
    // Here the clash is between an enabled row and one that was disabled from the beginning.
    change_row(app->steps().state()->devices, 2, [&](PortConfig& row) { row.host = "127.0.0.2"; });
    app->steps()._reconcile_rows();
    app->steps()._refresh_table();
    ASSERT_EQ(fakes.view->table.size(), 3u);
    EXPECT_EQ(fakes.view->table[0].tag, RowTag::offline);
    EXPECT_EQ(fakes.view->table[0].values[0], "Нет");
    EXPECT_EQ(fakes.view->table[0].values[7], DUPLICATE_IP_STATE_TEXT);
    // This row was disabled already, and the rule writes no health record for such a row, so the
    // table must find the shared address without one.
    EXPECT_EQ(fakes.view->table[2].values[7], DUPLICATE_IP_STATE_TEXT);
}

// Drawing the table changes nothing: the duplicate comes off, and is saved, at the status tick.
TEST_F(DuplicateRuleTest, DrawingChangesNothingTheStatusTickAppliesTheRule) {
    change_row(app->steps().state()->devices, 1, [&](PortConfig& row) { row.host = "127.0.0.2"; });
    change_row(app->steps().state()->devices, 0, [&](PortConfig& row) { row.host = "127.0.0.2"; });
    // Taken after the hosts change and before the drawing, so the one save expected later belongs
    // to the status tick.
    const std::size_t saves = fakes.config->saves.size();
    app->steps()._refresh_table();
    EXPECT_TRUE(app->device_table().find(ID_A)->enabled);
    EXPECT_EQ(fakes.config->saves.size(), saves);
    EXPECT_EQ(logged(RULE_LINE), 0);

    fakes.scheduler->advance(MultiPortApp::STATUS_MS);
    EXPECT_FALSE(app->device_table().find(ID_A)->enabled);
    EXPECT_FALSE(app->device_table().find(ID_B)->enabled);
    EXPECT_EQ(fakes.config->saves.size(), saves + 1);
    EXPECT_EQ(logged(RULE_LINE), 1);
    // The same tick that disables the rows already shows the new state, so the rule runs before
    // the table is drawn.
    EXPECT_EQ(fakes.view->table[0].values[7], DUPLICATE_IP_STATE_TEXT);
}

// Adding or editing a row refuses an address another row has, a disabled one too; the row's own
// address and an empty one clash with nothing.
TEST_F(DuplicateRuleTest, AddAndEditRefuseAnAddressAnotherRowHas) {
    // Only the host differs from the row as it stands. The answer has to be queued and the row
    // selected before the edit, which opens the dialog and takes the answer at once.
    auto edit_a_with_host = [&](const std::string& host) {
        PortConfig changed = row_copy(ID_A);
        changed.host = host;
        fakes.view->dialog_answers.push_back(changed.settings());
        fakes.view->selected = {ID_A};
        app->edit_selected_port();
    };
    // The row's own address: it must be left out of the comparison, or no row could be edited
    // without changing its host.
    edit_a_with_host("127.0.0.2");
    EXPECT_TRUE(fakes.view->boxes.empty());
    EXPECT_EQ(fakes.config->saves.size(), 1u);
    PortConfig blank = default_port_config(4);
    blank.host = "";
    fakes.view->dialog_answers.push_back(blank.settings());
    fakes.view->answer_yes = false;  // no pair created
    app->add_port();
    EXPECT_EQ(app->device_table().rows().size(), 4u);
    // Counted anew after the add, so that only a box from the next edit makes the difference.
    const std::size_t boxes = fakes.view->boxes.size();

    edit_a_with_host("127.0.0.4");  // the disabled row's
    ASSERT_EQ(fakes.view->boxes.size(), boxes + 1);
    EXPECT_EQ(fakes.view->boxes.back().kind, "error");
    EXPECT_EQ(fakes.view->boxes.back().title, "Portolan");
    EXPECT_EQ(fakes.view->boxes.back().text,
              "Устройство с IP 127.0.0.4 уже есть в таблице.\nСмените IP, чтобы ввести "
              "устройство в работу.");
    // A refused edit leaves the row as it was, with no part of the dialog's answer taken over.
    EXPECT_EQ(app->device_table().find(ID_A)->host, "127.0.0.2");
}

}  // namespace
}  // namespace portolan::testing
