// Creating a row's COM pair: the missing-pair question, the toolbar command and its worker, and
// the import's synchronous pass, with the pair tool scripted.
#include "app/constants.h"
#include "app/paths.h"
#include "control/common/pair_command.h"
#include "core/errors.h"
#include "table_fixture.h"

namespace portolan::testing {
namespace {

using ::testing::ElementsAre;

const std::string TOOL_NOT_FOUND =
    "setupc.exe не найден в папке установки. Переустановите Portolan или установите com0com и "
    "добавьте setupc.exe в PATH.";

class PairTest : public TableTest {
  protected:
    void SetUp() override {
        build();
        fakes.view->selected = {ID_A};
        // The first row's pair is gone from the machine.
        com->details = {{"COM22", ""}, {"COM23", ""}};
        app->steps().apply_message(RefreshPortsMessage{});
    }
};

TEST_F(PairTest, SelectionRules) {
    fakes.view->selected.clear();
    app->create_pair_for_selected();
    EXPECT_EQ(boxes().back().text, "Выберите порт, для которого надо создать COM-пару.");
    fakes.view->selected = {ID_A, ID_B};
    app->create_pair_for_selected();
    EXPECT_EQ(boxes().back().text, "Для создания COM-пары выберите одну строку.");
    EXPECT_TRUE(com->runs.empty());
}

TEST_F(PairTest, CreatesWithTheExactCommandLineThenRefreshesAndStarts) {
    com->result = {2, "  created\n", ""};
    const std::size_t lines = texts().size();
    app->create_pair_for_selected();
    const std::string out = (app_data_dir() / "setupc_COM20_COM21.log").string();
    EXPECT_EQ(texts_since(lines).back(),
              "[Пресс] Создаю COM-пару COM20 <-> COM21: /opt/setupc.exe --silent --wait 20 "
              "--output " +
                  out + " install PortName=COM20,EmuBR=no PortName=COM21,EmuBR=no,EmuOverrun=no");
    // The tool path is saved before the tool runs.
    EXPECT_EQ(fakes.config->saves.back()["setupc_path"], "/opt/setupc.exe");
    ASSERT_EQ(fakes.launcher->waiting(), 1u);
    fakes.launcher->run_all();
    ASSERT_EQ(com->runs.size(), 1u);
    EXPECT_EQ(com->runs[0].tool, "/opt/setupc.exe");
    EXPECT_EQ(com->runs[0].args, pair_creation_args(out, "COM20", "COM21"));
    EXPECT_EQ(com->runs[0].timeout, 30);

    // Exit code 2 is only logged: the inventory is read again and the start follows.
    com->details = {{"COM20", ""}, {"COM21", ""}};
    const std::size_t before = texts().size();
    pump();
    EXPECT_THAT(texts_since(before),
                ElementsAre("[Пресс] setupc exit=2", "created", "COM-порты: COM20, COM21",
                            ::testing::StartsWith("[Пресс] Запуск моста COM20 -> ")));
    EXPECT_THAT(starts(), ElementsAre(ID_A));
}

// The install's answer for a row switched off is its lines and the reading alone: a start asked
// for would only be refused with a false line.
TEST_F(PairTest, DisabledRowGetsItsPairButNoStart) {
    change_row_with_id(app->steps().state()->devices, ID_A,
                       [&](PortConfig& r) { r.enabled = false; });
    app->create_pair_for_selected();
    fakes.launcher->run_all();
    const std::size_t before = texts().size();
    pump();
    EXPECT_EQ(com->runs.size(), 1u);
    EXPECT_THAT(texts_since(before),
                ElementsAre("[Пресс] setupc exit=0", "COM-порты: COM22, COM23"));
    EXPECT_TRUE(starts().empty());
}

TEST_F(PairTest, RunFailureIsOneLogLine) {
    com->run_failure = std::make_exception_ptr(TimeoutError("setupc did not finish in 30 s"));
    app->create_pair_for_selected();
    fakes.launcher->run_all();
    const std::size_t before = texts().size();
    const std::size_t queried = com->queried.size();
    pump();
    EXPECT_THAT(texts_since(before),
                ElementsAre("[Пресс] Ошибка создания COM-пары: TimeoutError: setupc did not "
                            "finish in 30 s"));
    EXPECT_EQ(com->queried.size(), queried);  // no inventory re-read
    EXPECT_TRUE(starts().empty());
}

TEST_F(PairTest, RefusalsAndAnExistingPair) {
    // A stored path that no longer exists: the warning, even when the search would find one.
    com->existing.clear();
    com->found_setupc = "/found/setupc.exe";
    const std::size_t saves = fakes.config->saves.size();
    app->create_pair_for_selected();
    EXPECT_EQ(boxes().back().kind, "warning");
    EXPECT_EQ(boxes().back().text, TOOL_NOT_FOUND);
    com->existing.insert("/opt/setupc.exe");

    // A physical port as the user side.
    com->details = {{"COM20", "USB Serial"}};
    app->create_pair_for_selected();
    EXPECT_EQ(boxes().back().text,
              "COM20 уже существует в Windows, но не является пользовательской стороной "
              "com0com-пары. Физические COM-порты нельзя назначать как удаленный порт WT32.");

    // The pair is in the live list: an information box, then the start asked for.
    com->details = {{"COM20", ""}, {"COM21", ""}};
    com->pairs.user = {"COM20"};
    com->pairs.all = {"COM20", "COM21"};
    com->pairs.peer = {{"COM20", "COM21"}, {"COM21", "COM20"}};
    com->live_ports = {"COM20", "COM21"};
    change_row_with_id(app->steps().state()->devices, ID_A, [&](PortConfig& r) {
        r.enabled = false;
    });  // a row switched off is not started
    app->create_pair_for_selected();
    EXPECT_EQ(boxes().back().text, "COM-пара COM20 <-> COM21 уже существует.");
    EXPECT_TRUE(starts().empty());
    change_row_with_id(app->steps().state()->devices, ID_A,
                       [&](PortConfig& r) { r.enabled = true; });
    app->create_pair_for_selected();
    EXPECT_THAT(starts(), ElementsAre(ID_A));
    EXPECT_TRUE(com->runs.empty());
    EXPECT_EQ(fakes.launcher->waiting(), 1u);  // the start worker alone
    EXPECT_EQ(fakes.config->saves.size(), saves);
}

// A failed inventory read or save inside pair creation tells the user and logs the one line.
TEST_F(PairTest, ReadAndSaveFailuresAreShown) {
    fakes.config->fail_saves = true;
    const std::size_t lines = texts().size();
    app->create_pair_for_selected();
    ASSERT_EQ(boxes().back().kind, "warning");
    const std::string error = boxes().back().text;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(texts_since(lines).back(), "[Пресс] Ошибка создания COM-пары: " + error);
    EXPECT_EQ(fakes.launcher->waiting(), 0u);
    fakes.config->fail_saves = false;

    com->details_failure = std::make_exception_ptr(OSError(5, "registry unreadable"));
    app->create_pair_for_selected();
    EXPECT_EQ(boxes().back().kind, "warning");
    EXPECT_EQ(boxes().back().text, "OSError: [Errno 5] registry unreadable");
    EXPECT_EQ(texts().back(),
              "[Пресс] Ошибка создания COM-пары: OSError: [Errno 5] registry unreadable");
    EXPECT_EQ(fakes.launcher->waiting(), 0u);
}

TEST_F(PairTest, MissingPairQuestion) {
    // Listed in the cached inventory (the device tree) but not live: still asked.
    com->details = {{"COM20", ""}, {"COM21", ""}};
    com->pairs.user = {"COM20"};
    com->pairs.all = {"COM20", "COM21"};
    com->pairs.peer = {{"COM20", "COM21"}, {"COM21", "COM20"}};
    app->steps().apply_message(RefreshPortsMessage{});
    PortRow row = app->device_table().find(ID_A);
    EXPECT_TRUE(app->steps().com_inventory().pair_exists(*row));
    fakes.view->yes_no_answers.push_back(false);
    app->start_selected_ports();
    EXPECT_EQ(boxes().back().text,
              "Виртуальная COM-пара COM20 <-> COM21 не найдена.\n\nСоздать её сейчас?");
    EXPECT_TRUE(starts().empty());
    EXPECT_EQ(fakes.launcher->waiting(), 0u);

    fakes.view->yes_no_answers.push_back(true);
    app->start_selected_ports();
    EXPECT_EQ(fakes.launcher->waiting(), 1u);  // the pair tool's worker
    fakes.launcher->names.clear();

    // Present live: no question; started only when asked (a row added switched off is not).
    com->live_ports = {"COM20", "COM21"};
    const std::size_t box_count = boxes().size();
    PortConfig off = default_port_config(3);
    off.enabled = false;
    off.host = "127.0.0.9";
    off.user_com = "COM20";
    off.bridge_com = "COM21";
    fakes.view->dialog_answers.push_back(off.settings());
    app->add_port();
    ASSERT_EQ(app->device_table().rows().size(), 3u);
    EXPECT_TRUE(starts().empty());
    fakes.view->selected = {ID_A};
    app->start_selected_ports();
    EXPECT_THAT(starts(), ElementsAre(ID_A));
    EXPECT_EQ(boxes().size(), box_count);
}

// A pair tool that cannot list its pairs stops every command at a missing pair, and the user
// learns why even with the log panel hidden: one warning with the listing's error however many
// rows the command went over, no question, nothing installed, saved for the pair or started.
TEST_F(PairTest, AFailedListingIsOneWarningPerCommand) {
    const std::string listing =
        "Не удалось получить список COM-пар: FileNotFoundError: /opt/setupc.exe requires "
        "setup.dll in the same directory";
    struct Case {
        const char* command;
        std::function<void()> run;
        std::size_t row_saves;  // the command's own saves of the rows it changed
        std::string refused;    // the rows a start refused, named in the same box
    };
    const Case cases[] = {
        {"pair", [&] { app->create_pair_for_selected(); }, 0, ""},
        {"start", [&] { app->start_selected_ports(); }, 0, ""},
        {"start of two rows",
         [&] {
             fakes.view->selected = {ID_A, ID_B};
             app->start_selected_ports();
         },
         0, ""},
        {"add",
         [&] {
             PortConfig added = default_port_config(3);
             added.host = "127.0.0.9";
             added.user_com = "COM30";
             added.bridge_com = "COM31";
             fakes.view->dialog_answers.push_back(added.settings());
             app->add_port();
         },
         1, ""},
        {"edit",
         [&] {
             fakes.view->dialog_answers.push_back(app->device_table().find(ID_A)->settings());
             app->edit_selected_port();
             fakes.scheduler->advance(100);  // the edit's restart
         },
         1, ""},
        {"paste",
         [&] {
             app->copy_selected_port();
             app->paste_copied_port();
         },
         1, ""},
        {"start with a row refused",
         [&] {
             change_row_with_id(app->steps().state()->devices, ID_B,
                                [](PortConfig& r) { r.stop_bits = 3; });
             fakes.view->selected = {ID_B, ID_A};
             app->start_selected_ports();
         },
         0,
         "[Печь] Неверное значение stop_bits = 3: Stop bits должен быть 1 или 2. Мост не "
         "запускается, пока значение не исправлено в настройках порта.\n"},
    };
    com->listing_failure = std::make_exception_ptr(
        FileNotFoundError("/opt/setupc.exe requires setup.dll in the same directory"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        fakes.view->selected = {ID_A};
        const std::size_t shown = boxes().size();
        const std::size_t saves = fakes.config->saves.size();
        c.run();
        fakes.launcher->run_all();
        std::vector<std::string> said;  // a paste's own report of the copy aside
        for (std::size_t i = shown; i < boxes().size(); ++i) {
            if (boxes()[i].kind != "info") {
                said.push_back(boxes()[i].kind + " | " + boxes()[i].title + " | " +
                               boxes()[i].text);
            }
        }
        EXPECT_THAT(
            said, ElementsAre("warning | " + std::string(APP_NAME) + " | " + c.refused + listing));
        EXPECT_EQ(fakes.config->saves.size(), saves + c.row_saves);
        EXPECT_TRUE(com->runs.empty());
        EXPECT_TRUE(starts().empty());
    }
}

// An import creates the missing pairs one by one and names every failure in one warning.
TEST_F(PairTest, ImportPassCollectsOneLinePerFailure) {
    auto row = [](const char* name, const char* host, const char* user, const char* bridge) {
        Json r = normalize_port_config(stored_row("", name, host, user, bridge), 1).to_json();
        r.erase("id");
        return r;
    };
    const std::filesystem::path file = dir.path() / "import.json";
    {
        Json doc = {{"format", "PORTOLAN_SETTINGS"}, {"version", 1}};
        doc["ports"] = Json::array({row("A", "127.0.0.2", "COM30", "COM31"),
                                    row("B", "127.0.0.3", "COM32", "COM33"),
                                    row("C", "127.0.0.4", "COM22", "COM23")});
        std::ofstream(file, std::ios::binary) << doc.dump();
    }
    const std::string failed = "Не удалось автоматически создать COM-пары:";
    auto import = [&] {
        boxes().clear();
        ASSERT_TRUE(app->import_settings(file.string()));
    };

    // Every pair there: no run, no warning.
    com->details = {{"COM22", ""}, {"COM23", ""}, {"COM30", ""},
                    {"COM31", ""}, {"COM32", ""}, {"COM33", ""}};
    import();
    EXPECT_TRUE(com->runs.empty());
    EXPECT_TRUE(boxes().empty());

    // A gets exit 1, B exit 0 and shows up, C is there already.
    com->details = {{"COM22", ""}, {"COM23", ""}};
    com->on_run = [&](const std::vector<std::string>& args) {
        if (args[6] == "PortName=COM30,EmuBR=no") {
            com->result = {1, "", "  busy \n"};
        } else {
            com->result = {0, "ok", ""};
            com->details["COM32"] = "";
            com->details["COM33"] = "";
        }
    };
    const std::size_t lines = texts().size();
    import();
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().back().text, failed + "\n- A: setupc завершился с кодом 1");
    EXPECT_EQ(com->runs.size(), 2u);
    const auto logged = texts_since(lines);
    const auto a =
        std::find(logged.begin(), logged.end(), "[A] Импорт: создаю COM-пару COM30 <-> COM31.");
    ASSERT_LE(a + 3, logged.end());
    EXPECT_EQ(a[1], "busy");
    EXPECT_EQ(a[2], "[B] Импорт: создаю COM-пару COM32 <-> COM33.");

    // No tool anywhere: every missing pair gets the line, nothing runs.
    com->existing.clear();
    com->found_setupc.clear();
    com->runs.clear();
    import();
    EXPECT_EQ(boxes().back().text, failed + "\n- A: setupc.exe не найден");
    EXPECT_TRUE(com->runs.empty());

    // A stored path that is gone is searched again and replaced.
    com->found_setupc = "/found/setupc.exe";
    com->existing.insert("/found/setupc.exe");
    com->result = {0, "", ""};
    com->on_run = nullptr;
    import();
    EXPECT_EQ(boxes().back().text,
              failed + "\n- A: setupc завершился без ошибки, но COM-пара не появилась в Windows");
    EXPECT_EQ(app->device_table().pair_tool(), "/found/setupc.exe");
    EXPECT_EQ(com->runs.back().tool, "/found/setupc.exe");
}

}  // namespace
}  // namespace portolan::testing
