// Adding, editing, deleting, copying and pasting rows, and the commands on the selected rows,
// with the port dialog, the questions and the clipboard scripted.
#include "app/constants.h"
#include "control/main/table/settings_file.h"
#include "core/utf8.h"
#include "table_fixture.h"

namespace portolan::testing {
namespace {

using ::testing::ElementsAre;

class AddEditTest : public TableTest {};

TEST_F(AddEditTest, AddProposesTheNextFreePairAndCancelChangesNothing) {
    com->details = {{"COM20", ""}, {"COM21", ""}, {"COM22", ""}};
    build(rows({stored_row(ID_A, "Пресс", "127.0.0.2")}));
    const std::size_t saves = fakes.config->saves.size();
    const std::size_t lines = texts().size();

    app->add_port();  // no answer scripted: cancelled
    ASSERT_EQ(fakes.view->dialogs.size(), 1u);
    const auto& call = fakes.view->dialogs[0];
    EXPECT_EQ(call.title, "Добавить порт");
    EXPECT_EQ(call.port.name, "WT32-2");
    EXPECT_EQ(call.port.user_com, "COM24");
    EXPECT_EQ(call.port.bridge_com, "COM25");
    EXPECT_TRUE(call.com_state.used_com_ports.contains("COM20"));
    EXPECT_EQ(app->device_table().rows().size(), 1u);
    EXPECT_EQ(fakes.config->saves.size(), saves);
    EXPECT_EQ(texts().size(), lines);

    PortSettings r = call.port.settings();
    r.name = "Насос";
    r.host = "127.0.0.5";
    fakes.view->dialog_answers.push_back(r);
    fakes.view->answer_yes = false;  // the missing pair is not created
    app->add_port();
    ASSERT_EQ(app->device_table().rows().size(), 2u);
    const PortConfig added = *app->device_table().rows()[1];
    EXPECT_EQ(added.name, "Насос");
    EXPECT_EQ(added.user_com, "COM24");
    EXPECT_EQ(fakes.config->saves.back()["ports"].size(), 2u);
    EXPECT_EQ(fakes.view->selected, std::vector<std::string>{added.id});
    EXPECT_EQ(texts_since(lines).at(0), "Добавлен порт Насос (COM24 -> 127.0.0.5:4001).");
    EXPECT_EQ(boxes().back().text,
              "Виртуальная COM-пара COM24 <-> COM25 не найдена.\n\nСоздать её сейчас?");
    EXPECT_TRUE(starts().empty());
    EXPECT_TRUE(com->runs.empty());
}

// The dialog keeps the event loop running: a window that began closing meanwhile changes nothing.
TEST_F(AddEditTest, NothingHappensWhenTheWindowClosedDuringTheDialog) {
    build();
    const std::size_t saves = fakes.config->saves.size();
    fakes.view->on_dialog = [&] { app->steps()._cancel_after_callbacks(); };
    PortConfig proposal = default_port_config(3);
    proposal.host = "127.0.0.9";
    fakes.view->dialog_answers.push_back(proposal.settings());
    app->add_port();
    fakes.view->selected = {ID_A};
    fakes.view->dialog_answers.push_back(app->device_table().find(ID_A)->settings());
    app->edit_selected_port();
    EXPECT_EQ(app->device_table().rows().size(), 2u);
    EXPECT_EQ(fakes.config->saves.size(), saves);
    EXPECT_EQ(fakes.launcher->waiting(), 0u);
}

TEST_F(AddEditTest, AddRefusesAnAddressAnotherRowUses) {
    build();
    change_row(app->steps().state()->devices, 1, [&](PortConfig& row) { row.host = "localhost"; });
    const std::size_t saves = fakes.config->saves.size();
    PortConfig proposal = default_port_config(3);
    proposal.host = "LocalHost";  // Печь's, in other letters
    proposal.user_com = "COM30";
    proposal.bridge_com = "COM31";
    fakes.view->dialog_answers.push_back(proposal.settings());
    app->add_port();
    EXPECT_EQ(app->device_table().rows().size(), 2u);
    EXPECT_EQ(fakes.config->saves.size(), saves);
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().back().kind, "error");
    EXPECT_EQ(boxes().back().text,
              "Устройство с IP LocalHost уже есть в таблице.\nСмените IP, чтобы ввести устройство "
              "в работу.");
}

// Edit always stops the row; an enabled row is asked to start again 1500 ms later when it was
// running (a failed pump still counts), 100 ms later when it was not.
enum class Was { idle, running, failed_running };
class EditRestartTest : public TableTest, public ::testing::WithParamInterface<Was> {};

TEST_P(EditRestartTest, StopsRenamesAndRestartsAfterTheRightDelay) {
    build();
    com->live_ports = {"COM20", "COM21"};
    // Past the first automatic start pass (900 ms), whose next run (3900 ms) comes after the
    // edit's restart: only the edit's own restart is looked at here.
    fakes.scheduler->advance(1000);
    fakes.launcher->names.clear();
    if (GetParam() != Was::idle) {
        session(ID_A)->start(*app->device_table().find(ID_A), Json::object(), nullptr);
    }
    if (GetParam() == Was::failed_running) {
        session(ID_A)->fail_pump();
    }
    fakes.view->selected = {ID_A};
    // Not in the dialog: kept by the edit.
    change_row_with_id(app->steps().state()->devices, ID_A,
                       [](PortConfig& r) { r.auto_configure_wt32 = true; });
    PortConfig changed = *app->device_table().find(ID_A);
    changed.name = "Пресс-2";
    fakes.view->dialog_answers.push_back(changed.settings());
    const std::size_t lines = texts().size();
    app->edit_selected_port();
    EXPECT_THAT(texts_since(lines),
                ElementsAre("[Пресс] Остановка моста.", "Изменены свойства порта Пресс-2."));
    EXPECT_EQ(fakes.view->dialogs.back().title, "Свойства порта");
    EXPECT_EQ(app->device_table().find(ID_A)->name, "Пресс-2");
    EXPECT_EQ(fakes.config->saves.back()["ports"][0]["name"], "Пресс-2");
    EXPECT_EQ(fakes.config->saves.back()["ports"][0]["id"], ID_A);
    EXPECT_EQ(fakes.config->saves.back()["ports"][0]["auto_configure_wt32"], true);
    // The edit's stop and the first pass's cancelled start end before the restart is due.
    fakes.launcher->run_all();
    fakes.launcher->names.clear();
    const long long delay = GetParam() == Was::idle ? 100 : 1500;
    fakes.scheduler->advance(delay - 1);
    EXPECT_TRUE(starts().empty());
    fakes.scheduler->advance(1);
    EXPECT_THAT(starts(), ElementsAre(ID_A));
}

INSTANTIATE_TEST_SUITE_P(Table, EditRestartTest,
                         ::testing::Values(Was::idle, Was::running, Was::failed_running));

TEST_F(AddEditTest, EditSelectionRulesCancelAndSwitchingOff) {
    build();
    app->edit_selected_port();
    EXPECT_EQ(boxes().back().text, "Выберите порт в таблице.");
    fakes.view->selected = {ID_A, ID_B};
    app->edit_selected_port();
    EXPECT_EQ(boxes().back().text, "Для редактирования выберите одну строку.");
    EXPECT_TRUE(fakes.view->dialogs.empty());

    // Cancel: nothing stopped, nothing saved.
    fakes.view->selected.clear();
    fakes.view->focus = ID_B;  // the focused row is edited when nothing is selected
    const std::size_t saves = fakes.config->saves.size();
    app->edit_selected_port();
    ASSERT_EQ(fakes.view->dialogs.size(), 1u);
    EXPECT_EQ(fakes.view->dialogs[0].port.id, ID_B);
    EXPECT_FALSE(fakes.view->dialogs[0].com_state.used_com_ports.contains("COM22"));
    EXPECT_EQ(fakes.config->saves.size(), saves);
    EXPECT_EQ(fakes.launcher->waiting(), 0u);

    // Switched off: stopped, saved, never started again.
    PortConfig off = *app->device_table().find(ID_B);
    off.enabled = false;
    fakes.view->dialog_answers.push_back(off.settings());
    app->edit_selected_port();
    EXPECT_FALSE(app->device_table().find(ID_B)->enabled);
    EXPECT_EQ(fakes.launcher->waiting(), 1u);  // the stop worker
    fakes.scheduler->advance(5000);
    EXPECT_TRUE(starts().empty());
}

// The row a deferred restart was armed for is looked up again when it fires: deleted, or
// replaced under the same id, it is left alone.
TEST_F(AddEditTest, DeferredRestartOfADeletedOrReplacedRowDoesNothing) {
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        build();
        fakes.view->selected = {ID_A};
        fakes.view->dialog_answers.push_back(app->device_table().find(ID_A)->settings());
        app->edit_selected_port();
        const std::size_t questions = boxes().size();
        if (replace) {
            // The same row as a new arrival, as an import of it would bring.
            set_rows(app->steps().state()->devices, row_values(app->steps().state()->devices));
        } else {
            fakes.view->yes_no_answers.push_back(true);
            fakes.view->selected = {ID_A};
            app->delete_selected_port();
        }
        fakes.scheduler->advance(200);
        EXPECT_TRUE(starts().empty());
        EXPECT_EQ(boxes().size(), questions + (replace ? 0 : 1));  // only the delete question
        app.reset();
    }
}

TEST_F(AddEditTest, DeleteAsksOnceAndLogsOnce) {
    build(rows({stored_row(ID_A, "A", "127.0.0.2"),
                stored_row(ID_B, "B", "127.0.0.3", "COM22", "COM23"),
                stored_row(ID_C, "C", "127.0.0.4", "COM24", "COM25")}));
    fakes.view->selected = {ID_C, ID_A, ID_B};
    fakes.view->yes_no_answers.push_back(false);
    app->delete_selected_port();
    EXPECT_EQ(app->device_table().rows().size(), 3u);

    const std::size_t lines = texts().size();
    const std::size_t box_count = boxes().size();
    fakes.view->yes_no_answers.push_back(true);
    app->delete_selected_port();
    ASSERT_EQ(boxes().size(), box_count + 1);
    EXPECT_EQ(boxes().back().text, "Удалить выбранные порты?\nC, A, B");
    EXPECT_THAT(texts_since(lines), ElementsAre("[C] Остановка моста.", "[A] Остановка моста.",
                                                "[B] Остановка моста.", "Удалены порты: C, A, B."));
    EXPECT_TRUE(app->device_table().rows().empty());
    EXPECT_EQ(fakes.config->saves.back()["ports"], Json::array());
    EXPECT_TRUE(app->device_table().maps().bridges.empty());
    fakes.launcher->run_all();  // the stop workers find the sessions already stopped
    pump();
    EXPECT_TRUE(app->device_table().rows().empty());
}

class ClipboardTest : public TableTest {
  protected:
    void SetUp() override {
        build(rows({stored_row(ID_A, "WT32-1", "127.0.0.10"),
                    stored_row(ID_B, "Печь", "127.0.0.11", "COM22", "COM23")}));
        change_row(app->steps().state()->devices, 0,
                   [&](PortConfig& row) { row.web_password = "секрет"; });
        fakes.view->answer_yes = false;  // pair questions answered No
    }
};

TEST_F(ClipboardTest, CopyPutsTheRowOnTheClipboardAndKeepsThePassword) {
    app->copy_selected_port();
    EXPECT_EQ(boxes().back().text, "Для копирования выберите одну строку.");
    EXPECT_FALSE(fakes.view->clipboard);

    fakes.view->selected = {ID_A};
    app->copy_selected_port();
    EXPECT_EQ(fakes.view->clipboard, clipboard_port_text(*app->device_table().find(ID_A)));
    EXPECT_EQ(texts().back(), "Скопировано устройство WT32-1.");
    EXPECT_TRUE(fakes.view->actions["paste"]);
    // The clipboard goes without the password; the copy in memory keeps it for the paste.
    fakes.view->answer_yes = false;  // no pair created for the copy
    app->paste_copied_port();
    ASSERT_EQ(app->device_table().rows().size(), 3u);
    EXPECT_EQ(app->device_table().rows()[2]->web_password, "секрет");
}

// The paste button shows the clipboard's last answer; the status tick reads the clipboard again
// only when it can have changed: the window gained the focus, a paste was tried, a second went by,
// or a row was copied here (which the button then always offers). A drawing never reads it.
TEST_F(ClipboardTest, PasteButtonReadsTheClipboardOnlyWhenItCanHaveChanged) {
    const std::string payload = clipboard_port_text(*app->device_table().find(ID_B));
    fakes.clock->set(2000.0);
    fakes.view->clipboard = payload;
    app->clipboard_may_have_changed();
    const auto reads_after = [&](auto step) {
        const int before = fakes.view->clipboard_reads;
        step();
        return fakes.view->clipboard_reads - before;
    };
    const auto refresh = [&] { app->steps()._update_status(); };
    EXPECT_EQ(reads_after([&] {
                  for (int i = 0; i < 5; ++i) {
                      refresh();
                  }
              }),
              1);
    EXPECT_TRUE(fakes.view->actions["paste"]);

    fakes.view->clipboard = "plain";
    fakes.clock->set(2000.9);
    EXPECT_EQ(reads_after(refresh), 0);
    EXPECT_TRUE(fakes.view->actions["paste"]);
    fakes.clock->set(2001.0);
    EXPECT_EQ(reads_after(refresh), 1);
    EXPECT_FALSE(fakes.view->actions["paste"]);

    fakes.view->clipboard = payload;
    EXPECT_EQ(reads_after(refresh), 0);
    app->clipboard_may_have_changed();
    EXPECT_EQ(reads_after(refresh), 1);
    EXPECT_TRUE(fakes.view->actions["paste"]);

    // A paste reads the clipboard as it is, and its answer is the button's.
    fakes.view->clipboard = "plain";
    EXPECT_EQ(reads_after([&] { app->paste_copied_port(); }), 1);
    EXPECT_EQ(boxes().back().text, "Сначала скопируйте устройство.");
    EXPECT_EQ(reads_after(refresh), 0);
    EXPECT_FALSE(fakes.view->actions["paste"]);

    fakes.view->selected = {ID_A};
    app->copy_selected_port();
    fakes.view->clipboard = std::nullopt;
    fakes.clock->set(2500.0);
    EXPECT_EQ(reads_after(refresh), 0);
    EXPECT_TRUE(fakes.view->actions["paste"]);
}

// While another program owns the clipboard, reading it runs the event loop until that program
// answers: timers, the queue and an exit may run meanwhile. Drawing never reads it, and the status
// tick reads it first, alone, and draws nothing once an exit ran during the read.
TEST_F(ClipboardTest, NothingRunsInsideADrawingAndAnExitDuringTheReadEndsTheTick) {
    fakes.view->on_clipboard_read = [&] { ADD_FAILURE() << "the clipboard was read in a drawing"; };
    app->clipboard_may_have_changed();
    app->steps()._refresh_table();
    PortSettings added = app->device_table().find(ID_A)->settings();
    added.name = "Новый";
    added.host = "127.0.0.9";
    added.user_com = "COM30";
    added.bridge_com = "COM31";
    fakes.view->dialog_answers.push_back(added);
    app->add_port();
    ASSERT_EQ(app->device_table().rows().size(),
              3u);  // a command that draws through its row change

    bool fired = false;
    app->steps()._schedule(0, [&] { fired = true; });
    app->clipboard_may_have_changed();
    fakes.view->on_clipboard_read = [&] {
        fakes.scheduler->advance(0);  // the nested event loop runs the pending timer...
        app->exit_program(false);     // ...and an exit from the tray
    };
    const int renders = fakes.view->renders;
    app->steps()._update_status();
    EXPECT_TRUE(fired);
    EXPECT_TRUE(fakes.view->destroyed);
    EXPECT_EQ(fakes.view->renders, renders) << "a window already gone was drawn";
    EXPECT_EQ(fakes.scheduler->pending(), 0u);
}

TEST_F(ClipboardTest, PasteTakesTheNextFreeAddressPairAndName) {
    fakes.view->clipboard_write_fails = true;  // ignored: the kept copy is pasted
    fakes.view->selected = {ID_A};
    app->copy_selected_port();
    EXPECT_EQ(texts().back(), "Скопировано устройство WT32-1.");
    fakes.view->clipboard = "plain text";

    app->paste_copied_port();
    ASSERT_EQ(app->device_table().rows().size(), 3u);
    PortConfig first = *app->device_table().rows()[2];
    EXPECT_EQ(first.name, "WT32-1-2");
    EXPECT_EQ(first.host, "127.0.0.12");
    EXPECT_EQ(first.user_com, "COM24");
    EXPECT_EQ(first.bridge_com, "COM25");
    EXPECT_EQ(first.web_password, "секрет");
    EXPECT_NE(first.id, ID_A);
    EXPECT_EQ(fakes.view->selected, std::vector<std::string>{first.id});
    EXPECT_EQ(fakes.view->focus, first.id);
    const auto& info = boxes()[boxes().size() - 2];
    EXPECT_EQ(info.text,
              "Копия устройства создана.\n\nIP изменен: 127.0.0.10 -> 127.0.0.12\nCOM-пара "
              "изменена: COM20 <-> COM21 -> COM24 <-> COM25");
    EXPECT_EQ(boxes().back().kind, "question");
    const auto all = texts();
    EXPECT_NE(
        std::find(all.begin(), all.end(), "Вставлена копия WT32-1-2: 127.0.0.12, COM24 <-> COM25."),
        all.end());

    app->paste_copied_port();
    const PortConfig second = *app->device_table().rows()[3];
    EXPECT_EQ(second.name, "WT32-1-3");
    EXPECT_EQ(second.host, "127.0.0.13");
    EXPECT_EQ(second.user_com, "COM26");
    EXPECT_EQ(fakes.config->saves.back()["ports"].size(), 4u);
}

// The program begins exiting while the paste's information box is open: the paste ends there,
// asking nothing of the window that is gone.
TEST_F(ClipboardTest, APasteEndsWhenTheProgramBeganExitingDuringItsBox) {
    fakes.view->selected = {ID_A};
    app->copy_selected_port();
    fakes.view->on_box = [this](const FakeView::Box& box) {
        if (box.kind == "info") {
            app->exit_program();
        }
    };
    const std::size_t questions_before = std::count_if(
        boxes().begin(), boxes().end(), [](const auto& b) { return b.kind == "question"; });
    app->paste_copied_port();
    EXPECT_TRUE(fakes.view->destroyed);
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().back().kind, "info");
    EXPECT_EQ(std::count_if(boxes().begin(), boxes().end(),
                            [](const auto& b) { return b.kind == "question"; }),
              static_cast<long>(questions_before));
}

TEST_F(ClipboardTest, PasteFromAnotherWindowsClipboard) {
    // Nothing copied here: the clipboard's payload is read, without a password.
    PortConfig other = *app->device_table().find(ID_B);
    fakes.view->clipboard = clipboard_port_text(other);
    app->paste_copied_port();
    ASSERT_EQ(app->device_table().rows().size(), 3u);
    EXPECT_EQ(app->device_table().rows()[2]->host, "127.0.0.12");
    EXPECT_EQ(app->device_table().rows()[2]->web_password, default_port_config(1).web_password);

    for (const char* text : {"plain", R"({"format": "portolan_port_v1", "port": {}})",
                             R"({"format": "PORTOLAN_PORT_V1", "port": 1})"}) {
        fakes.view->clipboard = text;
        app->paste_copied_port();
        EXPECT_EQ(boxes().back().text, "Сначала скопируйте устройство.") << text;
    }
    EXPECT_EQ(app->device_table().rows().size(), 3u);
}

TEST_F(ClipboardTest, PasteRefusals) {
    const std::size_t saves = fakes.config->saves.size();
    auto paste = [&](Json port) {
        fakes.view->clipboard =
            Json{{"format", "PORTOLAN_PORT_V1"}, {"port", std::move(port)}}.dump();
        app->paste_copied_port();
        return boxes().back();
    };
    // The allocation's own refusals.
    EXPECT_EQ(paste({{"host", "255.255.255.254"}}).text,
              "Не удалось подобрать свободный IP-адрес выше текущего.");
    EXPECT_EQ(paste({{"host", "device.local"}}).text,
              "Автоподбор IP+1 возможен только для IPv4-адреса.");
    // A row that the port dialog would refuse is refused here too.
    const FakeView::Box bad = paste({{"host", "127.0.0.20"}, {"tcp_port", 0}});
    EXPECT_EQ(bad.kind, "error");
    EXPECT_EQ(bad.text,
              "Скопированное устройство не прошло проверку:\nTCP порт должен быть в диапазоне "
              "1...65535.");
    EXPECT_EQ(paste({{"host", "127.0.0.20"}, {"parity", "Q"}}).text,
              "Скопированное устройство не прошло проверку:\nParity должен быть N, E или O.");
    EXPECT_EQ(app->device_table().rows().size(), 2u);
    EXPECT_EQ(fakes.config->saves.size(), saves);
}

// A name at or near the longest the dialog takes still pastes: the copy's suffix is kept and the
// name before it is shortened, by characters, until the whole fits.
TEST_F(ClipboardTest, PasteOfTheLongestNamesFitsTheCopysName) {
    auto repeated = [](const std::string& letter, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += letter;
        }
        return text;
    };
    const struct {
        const char* letter;
        std::size_t length;
    } cases[] = {{"a", 126}, {"b", 127}, {"c", 128}, {"ж", 126}, {"я", 127}, {"ю", 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.letter) + " x " + std::to_string(c.length));
        const std::size_t rows = app->device_table().rows().size();
        fakes.view->clipboard =
            Json{{"format", "PORTOLAN_PORT_V1"},
                 {"port", {{"name", repeated(c.letter, c.length)}, {"host", "127.0.0.20"}}}}
                .dump();
        app->paste_copied_port();
        ASSERT_EQ(app->device_table().rows().size(), rows + 1) << boxes().back().text;
        const std::string name = app->device_table().rows().back()->name;
        EXPECT_EQ(name, repeated(c.letter, PORT_NAME_MAX_CHARS - 2) + "-2");
        EXPECT_EQ(utf8::length(name), PORT_NAME_MAX_CHARS);
    }
}

TEST_F(ClipboardTest, NoFreePairRefusesThePaste) {
    for (int n = 1; n <= 255; ++n) {
        com->details["COM" + std::to_string(n)] = "";
    }
    app->steps().apply_message(RefreshPortsMessage{});
    fakes.view->selected = {ID_A};
    app->copy_selected_port();
    app->paste_copied_port();
    EXPECT_EQ(boxes().back().text, "Не удалось подобрать свободную COM-пару для копии.");
    EXPECT_EQ(app->device_table().rows().size(), 2u);
}

TEST_F(AddEditTest, SelectedRowCommands) {
    build();
    for (auto cmd : {&MultiPortApp::start_selected_ports, &MultiPortApp::stop_selected_ports,
                     &MultiPortApp::check_selected_ports}) {
        ((*app).*cmd)();
        EXPECT_EQ(boxes().back().text, "Выберите порт в таблице.");
    }
    com->live_ports = {"COM20", "COM21", "COM22", "COM23"};
    fakes.view->selected = {ID_B, ID_A};
    app->start_selected_ports();
    EXPECT_THAT(starts(), ElementsAre(ID_B, ID_A));
    app->check_selected_ports();
    EXPECT_THAT(checks(), ElementsAre(ID_B, ID_A));
    const std::size_t lines = texts().size();
    app->stop_selected_ports();
    EXPECT_THAT(texts_since(lines),
                ElementsAre("[Печь] Остановка моста.", "[Пресс] Остановка моста."));
    EXPECT_TRUE(app->device_table().find(ID_A)->enabled);
}

}  // namespace
}  // namespace portolan::testing
