// The windows as a user meets them on a desktop: modal dialogs that hold the mouse with real
// clicks, one close question at a time, Russian standard dialogs, texts that fit, and a window
// that keeps its place under a decorating window manager.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/constants.h"
#include "tests/dialogs/x_button.h"
#include "tests/main/main_window_fixture.h"
#include "tests/main/start_window_manager.h"
#include "ui/dialogs/close_dialog.h"
#include "ui/dialogs/port_dialog.h"
#include "ui/single/close_question.h"
#include "ui/tk/fonts.h"
#include "ui/tk/modal.h"
#include "ui/tk/theme_constants.h"

namespace portolan::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::Not;

constexpr char kLongName[] = "Котельная северного корпуса, резервный насос №2";

class DesktopTest : public MainWindowTest {
  protected:
    void build_two_rows() {
        build(doc(Json::array({stored_row(row_id('a'), kLongName, "127.0.0.51", "COM20", "COM21"),
                               stored_row(row_id('b'), "Печь", "127.0.0.52", "COM22", "COM23")})));
        tk().call({"wm", "geometry", ".", "+20+20"});
        tk().update();
    }
    // A real click (XTest) in the middle of `widget`, then the event loop runs for a while.
    void click(const std::string& widget) {
        const int x = tk().call_int({"winfo", "rootx", widget}) +
                      tk().call_int({"winfo", "width", widget}) / 2;
        const int y = tk().call_int({"winfo", "rooty", widget}) +
                      tk().call_int({"winfo", "height", widget}) / 2;
        ASSERT_TRUE(test::press_button_at(x, y));
        ASSERT_TRUE(test::release_button());
        run_for(300ms);
    }
    std::string add_button() {
        return tk().split_list(tk().call_obj({"pack", "slaves", window->toolbar()}))[0];
    }
    std::shared_ptr<PortDialog> open_port_dialog(Json row) {
        auto dialog = PortDialog::open(
            tk(), ".", "Свойства порта", normalize_port_config(row),
            make_port_dialog_com_state(row, Json::array({"COM20", "COM21", "COM22", "COM23"})));
        EXPECT_TRUE(wait_until([&] { return tk().call({"grab", "current"}) == dialog->path(); }));
        return dialog;
    }
    // Answers the next modal window of class `cls` with `answer` once it shows.
    void answer_next(const std::string& cls, std::function<void(const std::string&)> answer) {
        keep_trying([this, cls, answer] {
            const std::string top = test::find_window(tk(), cls);
            if (top.empty() || tk().call({"winfo", "viewable", top}) != "1") {
                return false;
            }
            tk().update();
            answer(top);
            return true;
        });
    }
    // Answers the modal window `path` with `answer` once it shows.
    void answer_window(const std::string& path, std::function<void(const std::string&)> answer) {
        keep_trying([this, path, answer] {
            if (!tk().exists(path) || tk().call({"winfo", "viewable", path}) != "1") {
                return false;
            }
            tk().update();
            answer(path);
            return true;
        });
    }
};

TEST_F(DesktopTest, DesktopGrabPortDialogKeepsTheToolbarFromClicksThroughItsOwnDialogs) {
    build_two_rows();
    Json row = stored_row(row_id('a'), "Пресс", "127.0.0.51", "COM20", "COM21");
    auto dialog = open_port_dialog(row);

    click(add_button());
    EXPECT_THAT(commands->calls, Not(Contains("add_port"))) << "before the manual entry";

    // "Ввести COM вручную...": the query takes the grab, then gives it back to the dialog.
    answer_next("Query", [this](const std::string& query) {
        EXPECT_TRUE(wait_until([&] { return tk().call({"grab", "current"}) == query; }));
        tk().call({query + ".body.ok", "invoke"});
    });
    const std::string menu = dialog->user_com_menu()->menu();
    tk().call({menu, "invoke", "end"});
    EXPECT_TRUE(wait_until([&] { return tk().call({"grab", "current"}) == dialog->path(); }));
    click(add_button());
    EXPECT_THAT(commands->calls, Not(Contains("add_port"))) << "after the manual entry";

    // A refused Apply shows its error over the dialog; the dialog keeps the grab afterwards.
    dialog->var("host").set("");
    answer_next("Dialog", [this](const std::string& box) { tk().call({box + ".ok", "invoke"}); });
    dialog->apply();
    ASSERT_TRUE(tk().exists(dialog->path()));
    EXPECT_EQ(tk().call({"grab", "current"}), dialog->path());
    click(add_button());
    EXPECT_THAT(commands->calls, Not(Contains("add_port"))) << "after a refused Apply";

    // Once the dialog is gone the same click reaches the toolbar.
    dialog->cancel();
    EXPECT_EQ(tk().call({"grab", "current"}), "");
    click(add_button());
    EXPECT_TRUE(wait_until([&] {
        return std::find(commands->calls.begin(), commands->calls.end(), "add_port") !=
               commands->calls.end();
    }));
}

// A modal window that shows only a while after it was made modal (built first, then placed and
// shown) takes the grab once it shows, however long that takes; the main window does not answer
// a click behind it until it goes.
TEST_F(DesktopTest, DesktopGrabAModalWindowShownLateStillTakesTheGrab) {
    build_two_rows();
    tk().call({"toplevel", ".late"});
    tk().call({"wm", "withdraw", ".late"});
    tk().call({"wm", "transient", ".late", "."});
    tk().call({"wm", "geometry", ".late", "300x120+700+600"});  // clear of the toolbar
    tk::hold_modal_grab(tk(), ".late");
    tk().after(150, [this] { tk().call({"wm", "deiconify", ".late"}); });
    ASSERT_TRUE(wait_until([&] { return tk().call({"winfo", "viewable", ".late"}) == "1"; }));
    EXPECT_TRUE(wait_until([&] { return tk().call({"grab", "current"}) == ".late"; }, 2s));
    click(add_button());
    EXPECT_THAT(commands->calls, Not(Contains("add_port")));

    tk().call({"destroy", ".late"});
    click(add_button());
    EXPECT_THAT(commands->calls, Contains("add_port"));
}

TEST_F(DesktopTest, DesktopGrabASecondCloseRequestRaisesTheOpenQuestion) {
    build_two_rows();
    const std::string handler = tk().call({"wm", "protocol", ".", "WM_DELETE_WINDOW"});
    std::vector<std::string> questions;
    answer_window(".close", [&](const std::string& top) {
        // The window manager asks again while the question is open.
        tk().call({handler});
        for (const std::string& child :
             tk().split_list(tk().call_obj({"winfo", "children", "."}))) {
            if (tk().call({"winfo", "class", child}) == "Toplevel") {
                questions.push_back(child);
            }
        }
        EXPECT_TRUE(wait_until([&] { return tk().call({"grab", "current"}) == top; }));
        test::screenshot(tk(), top, "desktop-close-question");
        tk().call({top + ".body.buttons.cancel", "invoke"});
    });
    tk().call({handler});
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(tk().call({"wm", "state", "."}), "normal");
    EXPECT_EQ(tk().call({"grab", "current"}), "");

    // The single-port window's question alike.
    tk().call({"toplevel", ".single"});
    tk().call({"wm", "geometry", ".single", "600x400+60+60"});
    tk().update();
    CloseChoice second = CloseChoice::tray;
    answer_window(".single.closequestion", [&](const std::string& top) {
        second = SingleCloseQuestion::ask(tk(), ".single");
        EXPECT_TRUE(tk().exists(top));
        tk().call({top + ".frame.buttons.exit", "invoke"});
    });
    EXPECT_EQ(SingleCloseQuestion::ask(tk(), ".single"), CloseChoice::exit);
    EXPECT_EQ(second, CloseChoice::cancel);
}

TEST_F(DesktopTest, DesktopLayoutMessageBoxesAndFileChooserSpeakRussian) {
    build_two_rows();
    const std::string text =
        "Копия устройства создана.\n\nIP изменен: 127.0.0.51 -> 127.0.0.52\nCOM-пара изменена: "
        "COM20 <-> COM21 -> COM24 <-> COM25";
    answer_next("Dialog", [&](const std::string& box) {
        EXPECT_EQ(tk().call({box + ".msg", "cget", "-text"}), text);
        EXPECT_EQ(tk().call({box + ".msg", "cget", "-font"}), "TkDefaultFont");
        // Every line of the text fits the wrap width: none is broken.
        const int wrap = tk().call_int(
            {"winfo", "pixels", box, tk().call({box + ".msg", "cget", "-wraplength"})});
        for (const char* line : {"IP изменен: 127.0.0.51 -> 127.0.0.52",
                                 "COM-пара изменена: COM20 <-> COM21 -> COM24 <-> COM25"}) {
            EXPECT_LE(tk().call_int({"font", "measure", "TkDefaultFont", line}), wrap) << line;
        }
        EXPECT_EQ(tk().call({box + ".ok", "cget", "-text"}), "\u041e\u041a");
        test::screenshot(tk(), box, "desktop-message-box");
        tk().call({box + ".ok", "invoke"});
    });
    window->show_info(APP_NAME, text);

    answer_next("Dialog", [&](const std::string& box) {
        EXPECT_EQ(tk().call({box + ".yes", "cget", "-text"}), "Да");
        EXPECT_EQ(tk().call({box + ".no", "cget", "-text"}), "Нет");
        tk().call({box + ".no", "invoke"});
    });
    EXPECT_FALSE(window->ask_yes_no(APP_NAME, "Удалить выбранные устройства?"));

    answer_next("TkFDialog", [&](const std::string& chooser) {
        std::vector<std::string> labels;
        for (const char* part : {".contents.f2.lab", ".contents.f2.lab2", ".contents.f2.cancel"}) {
            labels.push_back(tk().call({chooser + part, "cget", "-text"}));
        }
        EXPECT_EQ(labels, (std::vector<std::string>{"Имя файла:", "Тип файлов:", "Отмена"}));
        test::screenshot(tk(), chooser, "desktop-file-chooser");
        tk().call({chooser + ".contents.f2.cancel", "invoke"});
    });
    EXPECT_FALSE(
        window->ask_save_path("Экспорт настроек", ".json", {{"JSON настройки", "*.json"}}));
}

// A settings file that names a pair tool is asked about before the tool is taken; a stray Return
// on that question, a real key press, answers No.
TEST_F(DesktopTest, HostileImportedPairToolQuestionAnswersNoOnReturn) {
    build_two_rows();
    const fs::path tool = dir.path() / "tool" / "setupc.exe";
    fs::create_directories(tool.parent_path());
    std::ofstream(tool) << "x";
    std::ofstream(tool.parent_path() / "setup.dll") << "";
    fakes.com->existing.insert(tool.string());
    Json row =
        normalize_port_config(stored_row("", "Печь", "127.0.0.53", "COM20", "COM21")).to_json();
    row.erase("id");
    const fs::path file = dir.path() / "settings.json";
    std::ofstream(file) << Json{
        {"format", "PORTOLAN_SETTINGS"},
        {"version", 1},
        {"setupc_path", tool.string()},
        {"ports",
         Json::array({row})}}.dump();

    std::string box_path;
    std::string question;
    std::string focused;
    answer_next("Dialog", [&](const std::string& box) {
        box_path = box;
        // A key that never arrives must not leave the question open for good.
        keep_trying([this, box] { return !tk().exists(box); });
        // The box has taken the grab and chosen the button that holds its focus; the focus is
        // given to the program as a window manager would, then the key goes through the server.
        ASSERT_TRUE(wait_until([&] { return tk().call({"grab", "current"}) == box; }));
        question = tk().call({box + ".msg", "cget", "-text"});
        focused = tk().call({"focus", "-lastfor", box});
        tk().call({"focus", "-force", focused});
        ASSERT_TRUE(wait_until([&] { return tk().call({"focus"}) == focused; }));
        EXPECT_TRUE(test::press_key("Return"));
    });
    EXPECT_TRUE(app->import_settings(file.string()));
    run_for(50ms);  // the watch above sees the box gone
    EXPECT_EQ(question, "Файл настроек указывает программу для создания COM-пар:\n" +
                            tool.string() + "\n\nЗапускать эту программу?");
    EXPECT_EQ(focused, box_path + ".no");
    EXPECT_EQ(app->device_table().pair_tool(), "/opt/setupc.exe");
    EXPECT_EQ(app->device_table().rows().size(), 1u);
}

TEST_F(DesktopTest, DesktopLayoutTableTextsFitAndALongNameEndsInAnEllipsis) {
    build_two_rows();
    const tk::Obj cell_font = tk().call_obj({"ttk::style", "lookup", TABLE_STYLE, "-font"});
    const tk::Obj heading_font =
        tk().call_obj({"ttk::style", "lookup", std::string(TABLE_STYLE) + ".Heading", "-font"});
    EXPECT_EQ(tk().call_int({"font", "actual", cell_font, "-size"}), 10);
    EXPECT_EQ(tk().call_int({"font", "actual", heading_font, "-size"}), 9);
    EXPECT_EQ(tk().call({"font", "actual", heading_font, "-weight"}), "bold");
    // The project's named fonts, resolved once: the cells are fitted by measuring with them.
    EXPECT_EQ(cell_font.str(), TABLE_FONT.name);
    EXPECT_EQ(heading_font.str(), TABLE_HEADING_FONT.name);

    // The longest texts of the fixed columns are shown whole, with room to spare.
    const std::vector<std::pair<const char*, std::vector<const char*>>> widest = {
        {"enabled", {"Нет"}},
        {"user_com", {"COM20"}},
        {"com_pair", {"COM20 <-> COM21"}},
        {"host", {"127.0.0.51"}},
        {"line", {"115200 8N1"}},
        {"state",
         {"Подключено", "Отключено", "Проверка связи", "Дублирующий IP", "Устройство занято",
          "COM-пара не задана", "COM-пара не создана"}},
    };
    for (const auto& [column, texts] : widest) {
        const int width = tk().call_int({window->tree(), "column", column, "-width"});
        const std::string heading = tk().call({window->tree(), "heading", column, "-text"});
        EXPECT_LT(tk().call_int({"font", "measure", heading_font, heading}), width) << column;
        for (const char* text : texts) {
            EXPECT_LT(tk().call_int({"font", "measure", cell_font, text}) + 8, width) << text;
        }
    }
    EXPECT_EQ(tk().call({window->tree(), "heading", "name", "-anchor"}), "center");
    EXPECT_EQ(tk().call({window->tree(), "column", "name", "-anchor"}), "w");

    // The long name: a beginning of it and "…", within its column.
    const std::string shown = item_values(row_id('a'))[1];
    ASSERT_TRUE(shown.ends_with("…")) << shown;
    EXPECT_TRUE(std::string(kLongName).starts_with(shown.substr(0, shown.size() - 3)));
    EXPECT_LE(tk().call_int({"font", "measure", cell_font, shown}),
              tk().call_int({window->tree(), "column", "name", "-width"}));
    EXPECT_EQ(item_values(row_id('b'))[1], "Печь");

    // Disabled row buttons show a grey picture.
    tk().call({window->tree(), "selection", "set", tk::Obj::list({row_id('a'), row_id('b')})});
    tk().update();
    ASSERT_FALSE(enabled("edit"));
    const std::vector<std::string> images =
        tk().split_list(tk().call_obj({window->action_button("edit"), "cget", "-image"}));
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[1], "disabled");
    for (int x = 0; x < 16; ++x) {
        for (int y = 0; y < 16; ++y) {
            const std::vector<std::string> rgb =
                tk().split_list(tk().call_obj({images[2], "get", x, y}));
            ASSERT_EQ(rgb.size(), 3u);
            EXPECT_TRUE(rgb[0] == rgb[1] && rgb[1] == rgb[2]) << x << "," << y;
        }
    }
    test::screenshot(tk(), ".", "desktop-main-window");
}

TEST_F(DesktopTest, DesktopLayoutPortDialogKeepsItsWidthWithLongNames) {
    build_two_rows();
    Json row = stored_row(row_id('a'), "Пресс", "127.0.0.51", "COM20", "COM21");
    auto width_with = [&](const std::string& label) {
        const PortDialogComState com = make_port_dialog_com_state(
            row, Json::array({"COM20", "COM21", "COM22", "COM23"}),
            Json{{"COM20", "com0com - serial port emulator"}}, Json::array({"COM22", "COM23"}),
            Json{{"COM22", label}, {"COM23", label}});
        auto dialog =
            PortDialog::open(tk(), ".", "Свойства порта", normalize_port_config(row), com);
        EXPECT_TRUE(wait_until([&] {
            return tk().call({"winfo", "viewable", dialog->path()}) == "1";
        }));
        tk().update();
        const int width = tk().call_int({"winfo", "width", dialog->path()});
        ComPortMenu& chooser = *dialog->user_com_menu();
        // The menu names the short entry whole and cuts the long one well inside the screen; the
        // field shows its choice within its width.
        std::string entry;
        for (int i = 0; i <= tk().call_int({chooser.menu(), "index", "end"}); ++i) {
            if (tk().call({chooser.menu(), "type", i}) == "command" &&
                tk().call({chooser.menu(), "entrycget", i, "-label"}).starts_with("COM22")) {
                entry = tk().call({chooser.menu(), "entrycget", i, "-label"});
            }
        }
        if (label.size() > 60) {
            // The description goes first; the note, too long even then, keeps its beginning.
            const std::string head = "COM22 (";
            const std::string tail = "…)";
            EXPECT_TRUE(entry.starts_with(head) && entry.ends_with(tail) &&
                        label.starts_with(
                            entry.substr(head.size(), entry.size() - head.size() - tail.size())))
                << entry;
        } else {
            EXPECT_NE(entry.find(label), std::string::npos) << entry;
        }
        tk().update_idletasks();
        EXPECT_LE(tk().call_int({"winfo", "reqwidth", chooser.menu()}),
                  tk().call_int({"winfo", "screenwidth", "."}) * 2 / 3);
        // The chooser's field, its button and the comboboxes below are of one height.
        const int field = tk().call_int({"winfo", "height", chooser.display_entry()});
        EXPECT_EQ(tk().call_int({"winfo", "height", chooser.drop_button()}), field);
        EXPECT_EQ(
            tk().call_int({"winfo", "height", dialog->line_group_frame() + ".left.data_bits"}),
            field);
        chooser.variable().set("COM22");
        tk().update();
        const std::string shown = chooser.shown_var().get();
        EXPECT_LE(tk().call_int({"font", "measure",
                                 tk().call_obj({chooser.display_entry(), "cget", "-font"}), shown}),
                  tk().call_int({"winfo", "width", chooser.display_entry()}));
        if (label.size() > 60) {
            EXPECT_TRUE(shown.ends_with("…")) << shown;
            EXPECT_TRUE(chooser.display_var().get().find(label) != std::string::npos);
            test::screenshot(tk(), dialog->path(), "desktop-port-dialog");
        }
        dialog->cancel();
        return width;
    };
    const int narrow = width_with("используется: Печь");
    const int wide = width_with(std::string("используется: ") + kLongName + ", " + kLongName);
    EXPECT_EQ(wide, narrow);
    EXPECT_LE(wide, tk().call_int({"winfo", "screenwidth", "."}));
}

// ---- Under a window manager that decorates its windows ---------------------------------------

class DesktopWindowTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        test::start_window_manager(tk(), wm_);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (placed_by_window_manager()) {
            // No position of ours; the test shows the window, the window manager places it.
            tk().call({"wm", "positionfrom", ".", ""});
            return;
        }
        tk().call({"wm", "deiconify", "."});
    }
    virtual bool placed_by_window_manager() const { return false; }
    // The frame's corner and the inner area's corner on the screen.
    std::pair<int, int> frame() {
        int w = 0, h = 0, x = 0, y = 0;
        std::sscanf(tk().call({"wm", "geometry", "."}).c_str(), "%dx%d+%d+%d", &w, &h, &x, &y);
        return {x, y};
    }
    std::pair<int, int> inner() {
        return {tk().call_int({"winfo", "rootx", "."}), tk().call_int({"winfo", "rooty", "."})};
    }
    // Decorated: the inner area starts below the frame's title bar.
    bool decorated() {
        tk().update();
        return inner().second > frame().second;
    }
    // The outer box of the window manager's frame around the main window, as the X server
    // has it: x, y, width, height.
    std::array<int, 4> frame_box() {
        const std::string command = "xwininfo -id " + tk().call({"wm", "frame", "."});
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return {};
        }
        std::map<std::string, int> fields;
        char line[256];
        while (fgets(line, sizeof line, pipe) != nullptr) {
            std::string text(line);
            const std::size_t colon = text.find(':');
            if (colon != std::string::npos) {
                const std::size_t start = text.find_first_not_of(' ');
                fields[text.substr(start, colon - start)] = std::atoi(text.c_str() + colon + 1);
            }
        }
        pclose(pipe);
        const int border = fields["Border width"];
        return {fields["Absolute upper-left X"] - border, fields["Absolute upper-left Y"] - border,
                fields["Width"] + 2 * border, fields["Height"] + 2 * border};
    }
    void settle() {
        std::pair<int, int> last = inner();
        int still = 0;
        wait_until([&] {
            tk().update();
            const std::pair<int, int> now = inner();
            still = now == last ? still + 1 : 0;
            last = now;
            return still >= 20;
        });
    }

    test::WindowManager wm_;
};

TEST_F(DesktopWindowTest, DesktopWindowLogPanelKeepsThePlace) {
    build_two_rows();
    tk().call({"wm", "withdraw", "."});
    tk().call({"wm", "deiconify", "."});
    ASSERT_TRUE(wait_until([&] { return decorated(); }, 10s)) << "no window manager decorates";
    tk().call({"wm", "geometry", ".", "+60+50"});
    settle();
    const std::pair<int, int> start = inner();
    const int height = tk().call_int({"winfo", "height", "."});

    app->toggle_log_panel();
    settle();
    EXPECT_EQ(inner(), start) << "opened";
    EXPECT_GT(tk().call_int({"winfo", "height", "."}), height);
    app->toggle_log_panel();
    settle();
    EXPECT_EQ(inner(), start) << "closed";
    EXPECT_EQ(tk().call_int({"winfo", "height", "."}), height);

    test::screenshot(tk(), ".", "desktop-window-decorated");
}

// Minimised while the close question is open, the window takes the question with it (its owner
// is hidden, so it is hidden too). A close request then, from the taskbar, brings the window back
// with the question over it, holding the focus and the grab.
TEST_F(DesktopWindowTest, DesktopWindowCloseRequestWhileMinimisedBringsBackTheQuestion) {
    build_two_rows();
    ASSERT_TRUE(wait_until([&] { return decorated(); }, 10s)) << "no window manager decorates";
    settle();
    const std::string handler = tk().call({"wm", "protocol", ".", "WM_DELETE_WINDOW"});
    answer_window(".close", [&](const std::string& top) {
        ASSERT_TRUE(wait_until([&] { return tk().call({"grab", "current"}) == top; }));
        tk().call({"wm", "iconify", "."});
        ASSERT_TRUE(wait_until([&] {
            return tk().call({"wm", "state", "."}) == "iconic" &&
                   tk().call({"winfo", "viewable", top}) == "0";
        }));
        tk().call({handler});
        EXPECT_TRUE(wait_until([&] {
            return tk().call({"wm", "state", "."}) == "normal" &&
                   tk().call({"winfo", "viewable", "."}) == "1" &&
                   tk().call({"winfo", "viewable", top}) == "1";
        }));
        const std::vector<std::string> order =
            tk().split_list(tk().call_obj({"wm", "stackorder", "."}));
        EXPECT_THAT(order, ::testing::ElementsAre(".", top));
        EXPECT_TRUE(wait_until([&] {
            const std::string focus = tk().call({"focus"});
            return !focus.empty() && tk().call({"winfo", "toplevel", focus}) == top;
        }));
        EXPECT_EQ(tk().call({"grab", "current"}), top);
        tk().call({top + ".body.buttons.cancel", "invoke"});
    });
    tk().call({handler});
    EXPECT_FALSE(tk().exists(".close"));
    EXPECT_EQ(tk().call({"wm", "state", "."}), "normal");
}

// Two levels: the port dialog stands over the main window and its manual COM query over the
// dialog. Minimised, the main window takes both with it; a close request from the taskbar then
// brings the whole chain back, the query on top with the focus and the grab.
TEST_F(DesktopWindowTest, DesktopWindowCloseRequestWhileMinimisedBringsBackTheDialogAndItsQuery) {
    build_two_rows();
    ASSERT_TRUE(wait_until([&] { return decorated(); }, 10s)) << "no window manager decorates";
    settle();
    const std::string handler = tk().call({"wm", "protocol", ".", "WM_DELETE_WINDOW"});
    auto dialog =
        open_port_dialog(stored_row(row_id('a'), "Пресс", "127.0.0.51", "COM20", "COM21"));
    const std::string owner = dialog->path();
    bool answered = false;
    answer_next("Query", [&](const std::string& query) {
        ASSERT_TRUE(wait_until([&] { return tk().call({"grab", "current"}) == query; }));
        ASSERT_EQ(tk().call({"wm", "transient", query}), owner);
        tk().call({"wm", "iconify", "."});
        ASSERT_TRUE(wait_until([&] {
            return tk().call({"wm", "state", "."}) == "iconic" &&
                   tk().call({"winfo", "viewable", owner}) == "0" &&
                   tk().call({"winfo", "viewable", query}) == "0";
        }));
        tk().call({handler});
        EXPECT_TRUE(wait_until([&] {
            return tk().call({"wm", "state", "."}) == "normal" &&
                   tk().call({"winfo", "viewable", "."}) == "1" &&
                   tk().call({"winfo", "viewable", owner}) == "1" &&
                   tk().call({"winfo", "viewable", query}) == "1";
        })) << "the main window "
            << tk().call({"wm", "state", "."}) << ", the dialog "
            << tk().call({"wm", "state", owner}) << ", the query "
            << tk().call({"wm", "state", query});
        EXPECT_THAT(tk().split_list(tk().call_obj({"wm", "stackorder", "."})),
                    ::testing::ElementsAre(".", owner, query));
        EXPECT_TRUE(wait_until([&] {
            const std::string focus = tk().call({"focus"});
            return !focus.empty() && tk().call({"winfo", "toplevel", focus}) == query;
        }));
        EXPECT_EQ(tk().call({"grab", "current"}), query);
        test::screenshot_screen(tk(), "desktop-dialog-and-query-back-from-minimised");
        answered = true;
        tk().call({query + ".body.cancel", "invoke"});
    });
    tk().call({dialog->user_com_menu()->menu(), "invoke", "end"});
    EXPECT_TRUE(answered);
    EXPECT_TRUE(wait_until([&] { return tk().call({"grab", "current"}) == owner; }));
    dialog->cancel();
    EXPECT_EQ(tk().call({"wm", "state", "."}), "normal");
}

// Near the bottom of the screen the window moves up as the panel opens, so that its frame, title
// bar and lower border included, ends 40 px above the screen's bottom edge.
TEST_F(DesktopWindowTest, DesktopWindowLogPanelNearTheBottomKeepsTheFrameAboveTheMargin) {
    build_two_rows();
    ASSERT_TRUE(wait_until([&] { return decorated(); }, 10s)) << "no window manager decorates";
    tk().call({"wm", "geometry", ".", "1000x560+60+380"});
    settle();
    const int limit = tk().call_int({"winfo", "screenheight", "."}) - 40;
    const std::array<int, 4> before = frame_box();
    ASSERT_LE(before[1] + before[3], limit) << "the window starts above the margin";
    ASSERT_GT(before[3], 560) << "the frame adds a title bar";

    app->toggle_log_panel();
    settle();
    const std::array<int, 4> after = frame_box();
    EXPECT_GT(tk().call_int({"winfo", "height", "."}), 560);
    EXPECT_EQ(after[1] + after[3], limit);
    EXPECT_EQ(after[3] - tk().call_int({"winfo", "height", "."}), before[3] - 560);
    EXPECT_EQ(after[0], before[0]);
    test::screenshot_screen(tk(), "desktop-window-log-panel-near-the-bottom");
}

// Shown for the first time with no position of ours, as the program starts without a stored
// place: Tk then reports a corner the window never had.
class DesktopPlacedWindowTest : public DesktopWindowTest {
  protected:
    bool placed_by_window_manager() const override { return true; }
};

// Placed by the window manager, never by the program: opening and closing the log panel, the
// first time after start and every later time, leaves the frame where the window manager put it.
TEST_F(DesktopPlacedWindowTest, DesktopWindowLogPanelKeepsThePlaceTheWindowManagerChose) {
    build(doc(Json::array({stored_row(row_id('a'), "Пресс", "127.0.0.51", "COM20", "COM21")})));
    // Low enough that the grown window fits above the screen's bottom wherever it stands.
    tk().call({"wm", "minsize", ".", 600, 400});
    tk().call({"wm", "geometry", ".", "1000x450"});
    tk().call({"wm", "deiconify", "."});
    ASSERT_TRUE(wait_until([&] { return decorated(); }, 10s)) << "no window manager decorates";
    settle();
    const std::pair<int, int> start = inner();
    const int height = tk().call_int({"winfo", "height", "."});
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        app->toggle_log_panel();
        settle();
        EXPECT_NEAR(inner().first, start.first, 2) << "opened";
        EXPECT_NEAR(inner().second, start.second, 2) << "opened";
        EXPECT_GT(tk().call_int({"winfo", "height", "."}), height);
        if (round == 1) {
            test::screenshot(tk(), ".", "desktop-window-placed-log-shown");
        }
        app->toggle_log_panel();
        settle();
        EXPECT_NEAR(inner().first, start.first, 2) << "closed";
        EXPECT_NEAR(inner().second, start.second, 2) << "closed";
        EXPECT_EQ(tk().call_int({"winfo", "height", "."}), height);
    }
    test::screenshot(tk(), ".", "desktop-window-placed-log-hidden");
}

// Placed by the window manager, hidden to the tray and shown again: the same place, although
// another window now stands there and the window manager would place a new window elsewhere.
TEST_F(DesktopWindowTest, DesktopWindowComesBackFromTheTrayWhereItWas) {
    tk().call({"wm", "geometry", ".", ""});  // no position of ours: the window manager places it
    build(doc(Json::array({stored_row(row_id('a'), "Пресс", "127.0.0.51", "COM20", "COM21")})));
    ASSERT_TRUE(wait_until([&] { return decorated(); }, 10s)) << "no window manager decorates";
    settle();
    const std::pair<int, int> start = inner();
    const std::pair<int, int> corner = frame();
    window->withdraw();
    tk().update();
    tk().call({"toplevel", ".other"});
    tk().call({"wm", "geometry", ".other",
               "1000x700+" + std::to_string(corner.first) + "+" + std::to_string(corner.second)});
    ASSERT_TRUE(wait_until([&] { return tk().call({"winfo", "viewable", ".other"}) == "1"; }));
    window->deiconify();
    ASSERT_TRUE(wait_until([&] { return tk().call({"winfo", "viewable", "."}) == "1"; }));
    settle();
    EXPECT_EQ(inner(), start);
}

TEST_F(DesktopWindowTest, DesktopWindowMaximisedKeepsItsSizeWhenTheLogPanelOpens) {
    build_two_rows();
    ASSERT_TRUE(wait_until([&] { return decorated(); }, 10s)) << "no window manager decorates";
    tk().call({"wm", "attributes", ".", "-zoomed", 1});
    ASSERT_TRUE(wait_until(
        [&] {
            return tk().call({"wm", "attributes", ".", "-zoomed"}) == "1";
        },
        10s));
    settle();
    const std::optional<WindowMetrics> metrics = window->window_metrics();
    ASSERT_TRUE(metrics);
    EXPECT_TRUE(metrics->zoomed);
    const int width = tk().call_int({"winfo", "width", "."});
    const int height = tk().call_int({"winfo", "height", "."});
    app->toggle_log_panel();
    settle();
    EXPECT_EQ(tk().call({"wm", "attributes", ".", "-zoomed"}), "1");
    EXPECT_EQ(tk().call_int({"winfo", "width", "."}), width);
    EXPECT_EQ(tk().call_int({"winfo", "height", "."}), height);
    EXPECT_EQ(tk().call({"winfo", "ismapped", window->log_frame()}), "1");
}

}  // namespace
}  // namespace portolan::testing
