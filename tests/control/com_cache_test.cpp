// The COM inventory cache: its log line, the missing-pair texts, used names and labels.
#include "app_fixture.h"
#include "control/main/table_facts.h"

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
    app->steps().apply_message(RefreshPortsMessage{});
    EXPECT_EQ(texts().back(), "COM-порты: COM2 (USB Serial), COM3, COM10");
    EXPECT_EQ(app->steps().com_inventory().available_com_ports,
              (std::vector<std::string>{"COM2", "COM3", "COM10"}));
    EXPECT_EQ(app->steps().com_inventory().com0com_peer_map.at("COM3"), "COM2");
    EXPECT_EQ(fakes.com->queried.back(), "/opt/setupc.exe");

    fakes.com->details.clear();
    app->steps().apply_message(RefreshPortsMessage{});
    EXPECT_EQ(texts().back(), "COM-порты: не найдены");
}

// A tool that fails to list keeps the pairs it listed last: forgetting them would make the pairs
// in use look like the machine's own ports. The failure is its one line; the next good listing
// is taken whole.
TEST_F(ComCacheTest, AFailedListingKeepsTheLastPairs) {
    fakes.com->pairs.user = {"COM20"};
    fakes.com->pairs.all = {"COM20", "COM21"};
    fakes.com->pairs.peer = {{"COM20", "COM21"}, {"COM21", "COM20"}};
    app->steps().apply_message(RefreshPortsMessage{});
    const ComInventory listed = app->steps().com_inventory();

    fakes.com->pairs = {};
    fakes.com->listing_failure = std::make_exception_ptr(
        FileNotFoundError("/opt/setupc.exe requires setup.dll in the same directory"));
    fakes.com->details.erase("COM23");
    const std::size_t lines = texts().size();
    app->steps().apply_message(RefreshPortsMessage{});
    const ComInventory& kept = app->steps().com_inventory();
    EXPECT_EQ(kept.com0com_user_ports, listed.com0com_user_ports);
    EXPECT_EQ(kept.com0com_all_ports, listed.com0com_all_ports);
    EXPECT_EQ(kept.com0com_peer_map, listed.com0com_peer_map);
    EXPECT_EQ(kept.available_com_ports, (std::vector<std::string>{"COM20", "COM21", "COM22"}));
    // Why they may be stale goes with them, for a pair command to tell the user.
    EXPECT_EQ(kept.pair_listing_error,
              "FileNotFoundError: /opt/setupc.exe requires setup.dll in the same directory");
    const auto all = texts();
    EXPECT_THAT(std::vector<std::string>(all.begin() + static_cast<long>(lines), all.end()),
                ::testing::ElementsAre("Не удалось получить список COM-пар: FileNotFoundError: "
                                       "/opt/setupc.exe requires setup.dll in the same directory",
                                       "COM-порты: COM20, COM21, COM22"));

    fakes.com->listing_failure = nullptr;
    app->steps().apply_message(RefreshPortsMessage{});
    EXPECT_TRUE(app->steps().com_inventory().com0com_user_ports.empty());
    EXPECT_TRUE(app->steps().com_inventory().com0com_peer_map.empty());
    EXPECT_EQ(app->steps().com_inventory().pair_listing_error, "");
}

// The table judges a row's pair by the inventory as last read: each new reading shows at the next
// refresh, whichever way it changed.
TEST_F(ComCacheTest, TheTableFollowsEachNewInventoryReading) {
    const auto state_of_a = [&] {
        app->steps()._refresh_table();
        for (const TableRow& line : fakes.view->table) {
            if (line.id == ID_A) {
                return line.values.at(7);
            }
        }
        return std::string("no row");
    };
    const std::string missing = "COM-пара не создана";
    ASSERT_NE(state_of_a(), missing);
    for (const bool present : {false, true, false}) {
        SCOPED_TRACE(present);
        fakes.com->details = {{"COM20", ""}, {"COM22", ""}, {"COM23", ""}};
        if (present) {
            fakes.com->details["COM21"] = "";
        }
        app->steps().apply_message(RefreshPortsMessage{});
        EXPECT_EQ(state_of_a() == missing, !present);
    }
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
        EXPECT_EQ(com_pair_missing_text(
                      c.port, known_com_names(app->steps().com_inventory().available_com_ports)),
                  c.text);
    }
}

// The port dialog judges a COM choice against the names of every other row, labelled with the
// row that uses each; an added row's proposal passes over the machine's names as well.
TEST_F(ComCacheTest, TheDialogKnowsTheOtherRowsNamesAndLabels) {
    change_row(app->steps().state()->devices, 1, [](PortConfig& row) {
        row.user_com = "COM21";  // the second row reuses the first row's internal side
        row.bridge_com = "COM21";
        row.name = " ";
    });
    auto dialog_for = [&](std::vector<std::string> selected) {
        fakes.view->selected = std::move(selected);
        if (fakes.view->selected.empty()) {
            app->add_port();  // cancelled: no answer scripted
        } else {
            app->edit_selected_port();
        }
        return fakes.view->dialogs.back();
    };
    const auto added = dialog_for({});
    EXPECT_EQ(added.com_state.used_com_ports, (std::set<std::string>{"COM20", "COM21"}));
    EXPECT_EQ(added.com_state.used_com_labels.at("COM20"),
              "внешний COM устройства Пресс, пара COM20 <-> COM21");
    EXPECT_EQ(added.com_state.used_com_labels.at("COM21"),
              "служебный COM устройства устройство, пара COM21 <-> COM21");
    EXPECT_EQ(added.port.user_com, "COM24");  // COM22 and COM23 are the machine's
    const auto second = dialog_for({ID_B});
    EXPECT_EQ(second.com_state.used_com_ports, (std::set<std::string>{"COM20", "COM21"}));
    EXPECT_EQ(second.com_state.used_com_labels.at("COM21"),
              "служебный COM устройства Пресс, пара COM20 <-> COM21");
    EXPECT_EQ(dialog_for({ID_A}).com_state.used_com_ports, (std::set<std::string>{"COM21"}));
}

}  // namespace
}  // namespace portolan::testing
