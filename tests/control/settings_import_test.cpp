// Settings export and import through the window: the file written owner-only and whole, the
// import refused whole for a bad file, the table replaced, and a tool path from a file never
// taken without the user's yes.
#include <sys/stat.h>

#include "control/main/table/settings_file.h"
#include "table_fixture.h"

namespace portolan::testing {
namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

class SettingsTest : public TableTest {
  protected:
    void SetUp() override { build(); }
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path p = dir.path() / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    static Json file_of(std::vector<Json> ports, std::optional<Json> tool = std::nullopt) {
        Json f = {{"format", "PORTOLAN_SETTINGS"}, {"version", 1}};
        if (tool) {
            f["setupc_path"] = *tool;
        }
        f["ports"] = Json(std::move(ports));
        return f;
    }
    static Json row(const std::string& name, const std::string& host, const std::string& user,
                    const std::string& bridge, bool enabled = true) {
        Json r =
            normalize_port_config(stored_row("", name, host, user, bridge, enabled), 1).to_json();
        r.erase("id");
        return r;
    }
    std::string last_box_text() { return boxes().empty() ? "" : boxes().back().text; }
};

TEST_F(SettingsTest, ExportWritesTheWholeFileOwnerOnly) {
    EXPECT_FALSE(app->export_settings());  // chooser cancelled
    ASSERT_EQ(fakes.view->file_dialogs.size(), 1u);
    EXPECT_EQ(fakes.view->file_dialogs[0].title, "Экспорт настроек Portolan");
    EXPECT_EQ(fakes.view->file_dialogs[0].extension, ".json");
    EXPECT_EQ(fakes.view->file_dialogs[0].types,
              (MainView::FileTypes{{"JSON настройки", "*.json"}, {"Все файлы", "*.*"}}));

    change_row(app->steps().state()->devices, 0,
               [&](PortConfig& row) { row.web_password = "секрет"; });
    const fs::path target = write("export.json", "old");
    ::chmod(target.c_str(), 0644);
    fakes.view->save_path = target.string();
    const std::size_t saves = fakes.config->saves.size();
    ASSERT_TRUE(app->export_settings());
    const std::string text = read_bytes(target);
    Json expected = {
        {"format", "PORTOLAN_SETTINGS"}, {"version", 1}, {"setupc_path", "/opt/setupc.exe"}};
    expected["ports"] = Json::array(
        {app->device_table().rows()[0]->to_json(), app->device_table().rows()[1]->to_json()});
    EXPECT_EQ(text, settings_file_text(expected));
    EXPECT_NE(text.find("\"web_password\": \"секрет\""), std::string::npos);
    EXPECT_TRUE(text.starts_with("{\r\n  \"format\": \"PORTOLAN_SETTINGS\",\r\n  \"version\": 1,"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(texts().back(), "Настройки экспортированы: " + target.string());
    EXPECT_EQ(fakes.config->saves.size(), saves);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 2u);  // export.json and the log: no temporary file left behind

    EXPECT_FALSE(app->export_settings((dir.path() / "missing" / "x.json").string()));
    EXPECT_EQ(boxes().back().kind, "error");
    EXPECT_TRUE(last_box_text().starts_with("Не удалось экспортировать настройки:\n"));
    EXPECT_NE(last_box_text().find("Error"), std::string::npos);

    // A write that fails at the last step leaves no temporary file behind.
    const fs::path in_the_way = dir.path() / "taken.json";
    fs::create_directories(in_the_way / "inside");
    EXPECT_FALSE(app->export_settings(in_the_way.string()));
    EXPECT_TRUE(last_box_text().starts_with("Не удалось экспортировать настройки:\n"));
    entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 3u);  // export.json, the log and the folder in the way

    // What was exported imports back with every id, name and password.
    ASSERT_TRUE(app->import_settings(target.string()));
    EXPECT_EQ(app->device_table().rows()[0]->id, ID_A);
    EXPECT_EQ(app->device_table().rows()[0]->web_password, "секрет");
    EXPECT_EQ(app->device_table().rows()[1]->name, "Печь");
}

TEST_F(SettingsTest, ABadFileIsRefusedWholeBeforeAnythingIsAsked) {
    session(ID_A)->start(*app->device_table().find(ID_A), Json::object(), nullptr);
    const std::size_t saves = fakes.config->saves.size();
    const auto old_rows = app->device_table().rows();
    const struct {
        std::string text;
        std::string box;
    } cases[] = {
        {file_of({row("A", "127.0.0.5", "COM30", "COM31"),
                  [] {
                      Json r = row("B", "127.0.0.6", "COM32", "COM33");
                      r["tcp_port"] = 0;
                      return r;
                  }()})
             .dump(),
         "Не удалось импортировать настройки:\nValueError: Устройство 2 (B): TCP порт должен "
         "быть в диапазоне 1...65535."},
        {file_of({row("A", "", "COM30", "COM31")}).dump(),
         "Не удалось импортировать настройки:\nValueError: Устройство 1 (A): Укажите IP WT32."},
        {"[]",
         "Не удалось импортировать настройки:\nValueError: В файле настроек нет списка "
         "портов."},
        {"[1, 2]",
         "Не удалось импортировать настройки:\nValueError: COM20 повторяется в "
         "настройках устройств: WT32-1 и WT32-2."},
        {"42",
         "Не удалось импортировать настройки:\nValueError: Файл настроек должен содержать "
         "JSON-объект или список портов."},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(app->import_settings(write("bad.json", c.text).string()));
        EXPECT_EQ(boxes().back().kind, "error");
        EXPECT_EQ(last_box_text(), c.box);
    }
    EXPECT_FALSE(app->import_settings(write("bad.json", "{ not json").string()));
    EXPECT_TRUE(last_box_text().starts_with("Не удалось импортировать настройки:\n"));
    EXPECT_FALSE(app->import_settings((dir.path() / "none.json").string()));
    EXPECT_TRUE(last_box_text().starts_with("Не удалось импортировать настройки:\n"));

    EXPECT_EQ(app->device_table().rows(), old_rows);
    EXPECT_EQ(fakes.config->saves.size(), saves);
    EXPECT_TRUE(session(ID_A)->running());
    for (const auto& box : boxes()) {
        EXPECT_NE(box.kind, "question");
    }
}

TEST_F(SettingsTest, ImportReplacesTheTableAndRunsOneStartPass) {
    session(ID_A)->start(*app->device_table().find(ID_A), Json::object(), nullptr);
    const auto old_a = session(ID_A);
    const auto old_b = session(ID_B);
    // Both rows ran where the file was written.
    std::vector<Json> ported = {row("Новый", "127.0.0.7", "COM20", "COM21"),
                                row("Другой", "127.0.0.8", "COM22", "COM23")};
    for (Json& r : ported) {
        r["last_running"] = true;
    }
    const fs::path file = write("in.json", "\xEF\xBB\xBF" + file_of(ported).dump());
    fakes.view->yes_no_answers.push_back(false);
    EXPECT_FALSE(app->import_settings(file.string()));
    EXPECT_EQ(last_box_text(), "Перед импортом будут остановлены текущие COM-мосты. Продолжить?");
    EXPECT_EQ(app->device_table().rows()[0]->name, "Пресс");
    EXPECT_TRUE(old_a->running());

    fakes.view->open_path = file.string();
    fakes.view->yes_no_answers.push_back(true);
    const std::size_t saves = fakes.config->saves.size();
    const std::size_t lines = texts().size();
    ASSERT_TRUE(app->import_settings());
    EXPECT_EQ(fakes.view->file_dialogs.back().title, "Импорт настроек Portolan");
    EXPECT_FALSE(old_a->running());
    EXPECT_GE(old_b->stops(), 1);
    ASSERT_EQ(app->device_table().rows().size(), 2u);
    EXPECT_EQ(app->device_table().rows()[0]->name, "Новый");
    EXPECT_EQ(fakes.config->saves.back()["ports"][0]["name"],
              "Новый");  // the table is what is saved
    EXPECT_EQ(fakes.config->saves.size(), saves + 2);
    // The first save keeps the file's flags; the last records that nothing runs now.
    EXPECT_TRUE(fakes.config->saves[saves]["ports"][0]["last_running"]);
    for (const Json& saved : fakes.config->saves.back()["ports"]) {
        EXPECT_FALSE(saved["last_running"]) << saved["name"];
    }
    EXPECT_NE(session(app->device_table().rows()[0]->id), nullptr);
    EXPECT_NE(session(app->device_table().rows()[0]->id), old_a);
    EXPECT_EQ(texts().back(), "Настройки импортированы: " + file.string() + ". Устройств: 2.");
    for (const std::string& line : texts_since(lines)) {
        EXPECT_EQ(line.find("Остановка моста"), std::string::npos) << line;
    }

    // One pass 300 ms later, not re-armed: beside the four chains, one timer until it fires.
    EXPECT_EQ(fakes.scheduler->pending(), 5u);
    fakes.scheduler->advance(299);
    EXPECT_EQ(fakes.scheduler->pending(), 5u);
    fakes.scheduler->advance(1);
    EXPECT_EQ(fakes.scheduler->pending(), 4u);
    fakes.scheduler->advance(10000);
    EXPECT_EQ(fakes.scheduler->pending(), 4u);
}

// A row imported under the id of a row whose start worker still runs takes over that start
// (cancelled by the import) and its last automatic start, but not the old row's health: the
// pass after the import begins no second start beside the old worker, and once that has ended
// the row starts as any other.
TEST_F(SettingsTest, ImportKeepingAnIdKeepsItsStartUnderWay) {
    com->live_ports = {"COM20", "COM21", "COM22", "COM23"};
    app->steps().orchestration().start_port(ID_A);
    ASSERT_THAT(starts(), ElementsAre(ID_A));
    HealthRecord old_health;
    old_health.online = false;
    old_health.message = "RuntimeError: старый ответ";
    old_health.blocking = true;
    app->steps().state()->devices.set_health(ID_A, old_health);
    Json kept = row("Пресс", "127.0.0.2", "COM20", "COM21");
    kept["id"] = ID_A;
    ASSERT_TRUE(app->import_settings(write("in.json", file_of({kept}).dump()).string()));
    ASSERT_EQ(app->device_table().rows()[0]->id, ID_A);
    EXPECT_FALSE(app->device_table().maps().health.contains(ID_A));

    fakes.scheduler->advance(TableCommands::IMPORT_AUTO_START_MS);
    EXPECT_THAT(starts(), ElementsAre(ID_A));
    EXPECT_TRUE(app->device_table().start_busy(ID_A));

    fakes.launcher->run_all();  // the old worker ends; its result belongs to the old session
    pump();
    EXPECT_FALSE(app->device_table().start_busy(ID_A));
    EXPECT_FALSE(session(ID_A)->running());
    fakes.clock->advance(Orchestration::START_ATTEMPT_INTERVAL_SEC);
    fakes.scheduler->advance(Orchestration::AUTO_START_MS);
    EXPECT_THAT(starts(), ElementsAre(ID_A, ID_A));

    // That automatic start has ended (the fake device refuses it); an import within the attempt
    // spacing keeps its time too, so the pass after it does not try the row again at once.
    fakes.launcher->run_all();
    pump();
    ASSERT_FALSE(app->device_table().start_busy(ID_A));
    ASSERT_TRUE(app->import_settings(write("in.json", file_of({kept}).dump()).string()));
    fakes.scheduler->advance(TableCommands::IMPORT_AUTO_START_MS);
    EXPECT_THAT(starts(), ElementsAre(ID_A, ID_A));
}

TEST_F(SettingsTest, ImportReportsPairFailuresThenSharedAddresses) {
    com->result = {1, "", ""};
    const fs::path file = write("in.json", file_of({row("A", "127.0.0.9", "COM40", "COM41"),
                                                    row("B", "127.0.0.9", "COM42", "COM43")})
                                               .dump());
    ASSERT_TRUE(app->import_settings(file.string()));
    // Nothing was running: no question.
    ASSERT_GE(boxes().size(), 2u);
    const auto& pairs = boxes()[boxes().size() - 2];
    EXPECT_EQ(pairs.kind, "warning");
    EXPECT_EQ(pairs.text,
              "Не удалось автоматически создать COM-пары:\n- A: setupc завершился с кодом 1\n- B: "
              "setupc завершился с кодом 1");
    EXPECT_EQ(last_box_text(),
              "В импортированных настройках найдены одинаковые IP. Такие устройства отключены; "
              "смените IP, чтобы ввести их в работу.");
    const auto all = texts();
    EXPECT_NE(std::find(all.begin(), all.end(),
                        "Не удалось автоматически создать COM-пары: | - A: setupc завершился с "
                        "кодом 1 | - B: setupc завершился с кодом 1"),
              all.end());
    EXPECT_FALSE(app->device_table().rows()[0]->enabled);
    EXPECT_FALSE(app->device_table().rows()[1]->enabled);
    EXPECT_FALSE(fakes.config->saves.back()["ports"][0]["enabled"]);
}

// The import makes the missing pairs before it says anything: their lines, the second save, the
// drawn table, its own line, the failures' box, the shared-address box, and only once those are
// closed the start pass. A row whose pair was made is drawn as having it from the first drawing.
TEST_F(SettingsTest, ImportMakesThePairsFirstThenReportsInOrder) {
    com->result = {0, "", ""};
    com->on_run = [&](const std::vector<std::string>& args) {
        if (args.back().starts_with("PortName=COM43")) {
            return;  // this pair never appears
        }
        for (const std::string& arg : {args[6], args[7]}) {
            com->details[arg.substr(9, arg.find(',') - 9)] = "";
        }
    };
    struct Seen {
        std::string box;
        std::size_t lines;
        std::size_t timers;
        std::vector<TableRow> table;
    };
    std::vector<Seen> seen;
    fakes.view->on_box = [&](const FakeView::Box& box) {
        seen.push_back({box.text, texts().size(), fakes.scheduler->pending(), fakes.view->table});
    };
    const fs::path file = write(
        "in.json",
        file_of({row("A", "127.0.0.8", "COM40", "COM41"), row("B", "127.0.0.9", "COM42", "COM43"),
                 row("C", "127.0.0.7", "COM44", "COM45"), row("D", "127.0.0.7", "COM46", "COM47")})
            .dump());
    const std::size_t saves = fakes.config->saves.size();
    ASSERT_TRUE(app->import_settings(file.string()));

    const auto all = texts();
    const auto at = [&](const std::string& line) {
        const auto it = std::find(all.begin(), all.end(), line);
        EXPECT_NE(it, all.end()) << line;
        return static_cast<std::size_t>(it - all.begin());
    };
    const std::size_t made_a = at("[A] Импорт: создаю COM-пару COM40 <-> COM41.");
    const std::size_t made_d = at("[D] Импорт: создаю COM-пару COM46 <-> COM47.");
    const std::size_t imported =
        at("Настройки импортированы: " + file.string() + ". Устройств: 4.");
    const std::size_t failed =
        at("Не удалось автоматически создать COM-пары: | - B: setupc завершился без ошибки, но "
           "COM-пара не появилась в Windows");
    EXPECT_LT(made_a, made_d);
    EXPECT_LT(made_d, imported);
    EXPECT_EQ(failed, imported + 1);
    EXPECT_EQ(fakes.config->saves.size(), saves + 2);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].box.starts_with("Не удалось автоматически создать COM-пары:\n- B: "));
    EXPECT_TRUE(seen[1].box.starts_with("В импортированных настройках найдены одинаковые IP."));
    EXPECT_EQ(seen[0].lines, failed + 1);
    for (const Seen& box : seen) {
        EXPECT_EQ(box.timers, 4u) << "the start pass is armed only after the boxes";
    }
    EXPECT_EQ(fakes.scheduler->pending(), 5u);
    ASSERT_EQ(seen[0].table.size(), 4u);
    EXPECT_NE(seen[0].table[0].values[7], "COM-пара не создана") << "A's pair was made";
    EXPECT_EQ(seen[0].table[1].values[7], "COM-пара не создана");
}

// A tool path from a file is a program the window would run: it is taken only when it is an
// absolute path to a usable pair tool and the user agrees to the path shown in full.
TEST_F(SettingsTest, AToolPathFromAFileNeedsConsent) {
    const fs::path good = dir.path() / "tools dir" / "setupc.exe";
    fs::create_directories(good.parent_path());
    std::ofstream(good) << "x";
    std::ofstream(good.parent_path() / "setup.dll") << "";
    const fs::path no_dll = dir.path() / "bare" / "setupc.exe";
    fs::create_directories(no_dll.parent_path());
    std::ofstream(no_dll) << "x";
    com->existing.insert(good.string());
    com->existing.insert(no_dll.string());
    com->existing.insert("setupc.exe");
    // A relative path names a usable tool from the current folder, or from the file's own folder:
    // what it names depends on where the program runs, so it is refused all the same.
    const std::string from_here = fs::relative(good, fs::current_path()).string();
    const std::string from_file = "tools dir/setupc.exe";
    ASSERT_TRUE(fs::exists(from_here) &&
                fs::exists(fs::path(from_here).parent_path() / "setup.dll"));
    com->existing.insert(from_here);
    com->existing.insert(from_file);

    const auto rows_file = [&](Json tool) {
        return write("in.json",
                     file_of({row("A", "127.0.0.5", "COM20", "COM21")}, std::move(tool)).dump())
            .string();
    };
    // Refused without a question: a relative path, a tool without its library.
    for (const std::string& tool :
         {std::string("setupc.exe"), from_here, from_file, no_dll.string()}) {
        const std::size_t box_count = boxes().size();
        ASSERT_TRUE(app->import_settings(rows_file(tool)));
        EXPECT_EQ(app->device_table().pair_tool(), "/opt/setupc.exe");
        EXPECT_EQ(boxes().size(), box_count);
        const auto all = texts();
        EXPECT_NE(std::find(all.begin(), all.end(),
                            "Путь к setupc.exe из файла настроек не принят: " + tool +
                                ". Оставлен текущий путь."),
                  all.end());
    }
    // A usable tool: asked with the full path, "No" the default answer; No keeps the current
    // one.
    fakes.view->yes_no_answers.push_back(false);
    ASSERT_TRUE(app->import_settings(rows_file(good.string())));
    EXPECT_EQ(fakes.view->default_no_questions, 1);
    EXPECT_EQ(boxes().back().kind, "question");
    EXPECT_EQ(last_box_text(), "Файл настроек указывает программу для создания COM-пар:\n" +
                                   good.string() + "\n\nЗапускать эту программу?");
    EXPECT_EQ(app->device_table().pair_tool(), "/opt/setupc.exe");
    for (const std::string& queried : com->queried) {
        EXPECT_EQ(queried, "/opt/setupc.exe");
    }
    fakes.view->yes_no_answers.push_back(true);
    ASSERT_TRUE(app->import_settings(rows_file(good.string())));
    EXPECT_EQ(app->device_table().pair_tool(), good.string());
    EXPECT_EQ(fakes.config->saves.back()["setupc_path"], good.string());
    EXPECT_EQ(com->queried.back(), good.string());

    // Null in the file: the current path stays as it is.
    const std::size_t box_count = boxes().size();
    ASSERT_TRUE(app->import_settings(rows_file(nullptr)));
    EXPECT_EQ(app->device_table().pair_tool(), good.string());
    EXPECT_EQ(boxes().size(), box_count);
}

}  // namespace
}  // namespace portolan::testing
