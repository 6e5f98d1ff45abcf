/*
 * Builds the single-port window out of Tk widgets and passes values between them and the
 * controller. build_ui creates one Tk variable per form field, keyed by the field's name, and ties
 * entries, lists and check boxes to them; the setters and getters then work on those variables, so
 * build_ui has to run before them. Button presses travel the other way: a stored Tk command calls
 * an action, and the action reaches the controller through a weak slot that
 * open_single_port_window fills once the controller exists. Other methods address widgets by short
 * names, which widget() turns into full Tk paths.
 */
#include "ui/single/single_port_window.h"

#include <algorithm>

#include "app/constants.h"
#include "app/paths.h"
#include "core/errors.h"
#include "ui/single/close_question.h"
#include "ui/tk/app_icon.h"
#include "ui/tk/dialogs.h"
#include "ui/tk/theme.h"
#include "ui/tk/tk_scheduler.h"
#include "ui/tray/tray_icon_handle.h"

namespace portolan {

namespace {

constexpr char kHintColor[] = "#555";
// The wrap width a hint starts with, before its column has a width of its own.
constexpr int kHintStartWrap = 300;
// Serves both as the smallest height the user may drag the window to and as the floor
// show_advanced applies when it gives height back, so the two agree.
constexpr int kMinHeight = 520;
// Room kept free below the window for the panel and the title bar.
constexpr int kScreenMargin = 80;

}  // namespace

// Creates no widgets here; those come with build_ui. The base is initialised first, while `path`
// is still whole, and only then is the string moved into path_. The interpreter is held by
// reference and has to outlive the window.
SinglePortWindow::SinglePortWindow(tk::Interp& tk, std::string path, Actions actions)
    : tk::Toplevel<single::SinglePortView>(tk, path),
      tk_(tk),
      path_(std::move(path)),
      actions_(std::move(actions)) {}

// Members go in reverse order of declaration: the Tk commands first, then the status variable,
// then the field variables.
SinglePortWindow::~SinglePortWindow() = default;

// The main window's path is itself the separator, so it needs its own case: "." gives ".root",
// while ".w1" gives ".w1.root". Plain joining would turn the first into "..root", which is no
// valid path.
std::string SinglePortWindow::child(const std::string& name) const {
    return path_ == "." ? "." + name : path_ + "." + name;
}

// Turns a short name into a full path. The table holds paths relative to the window, so one static
// copy serves windows at different paths: "user_combo" in "." becomes ".root.com.user_com". A name
// that is not in the table is taken as a relative path itself, so "root.conn.host" works too.
// Moving or renaming a listed widget in build_ui means changing its entry here.
std::string SinglePortWindow::widget(const std::string& name) const {
    static const std::map<std::string, std::string> where = {
        {"advanced_btn", "root.advbar.toggle"}, {"advanced_frame", "root.drv"},
        {"user_combo", "root.com.user_com"},    {"bridge_combo", "root.drv.bridge_com"},
        {"start_btn", "root.actions.start"},    {"stop_btn", "root.actions.stop"},
        {"test_btn", "root.actions.test"},      {"status", "root.actions.status"},
        {"log_text", "root.log.text"},          {"refresh_btn", "root.com.refresh"},
        {"find_btn", "root.drv.find"},          {"pair_btn", "root.drv.pair"},
    };
    const auto found = where.find(name);
    return child(found == where.end() ? name : found->second);
}

// Throws ValueError for an unknown key, and for any key before build_ui has filled vars_. The
// variable lives on the heap behind the map, so the reference stays good while its entry exists.
tk::Variable& SinglePortWindow::var(const std::string& key) const {
    const auto found = vars_.find(key);
    if (found == vars_.end()) {
        throw ValueError("no field " + key);
    }
    return *found->second;
}

// Wraps a callback as a Tk command and keeps it in commands_, so it is held as long as the window
// object. An empty callback gives a button that does nothing instead of one that throws when
// pressed. Use the returned name before adding another command, since growth of the vector may
// move its elements.
const std::string& SinglePortWindow::command(std::function<void()> fn) {
    commands_.push_back(tk_.command([fn = std::move(fn)] {
        if (fn) {
            fn();
        }
    }));
    return commands_.back().name();
}

// The entry's path ends in the field key and its caption adds "_caption", so both are unique
// within the section as long as the key is. The entry is bound to the field's variable, which must
// exist already. An empty `show` displays the text as typed; "*" masks it. Column 1 has the
// weight, so the entry stretches and the caption does not.
void SinglePortWindow::field(const std::string& parent, int row, const char* label, const char* key,
                             const char* show) {
    tk_.call({"grid", "columnconfigure", parent, 1, "-weight", 1});
    const std::string caption = parent + "." + key + "_caption";
    tk_.call({"ttk::label", caption, "-text", label});
    tk_.call({"grid", caption, "-row", row, "-column", 0, "-sticky", "w", "-padx", 6, "-pady", 4});
    const std::string entry = parent + "." + key;
    tk_.call({"ttk::entry", entry, "-textvariable", var(key).name(), "-show", show});
    tk_.call({"grid", entry, "-row", row, "-column", 1, "-sticky", "ew", "-padx", 6, "-pady", 4});
}

// Laid out like field(), but with a list. The "normal" state leaves the box open to typing, so
// `values` are suggestions and not a limit: get_text may return something outside the list. An
// empty list is fine and can be filled later through set_com_choices.
std::string SinglePortWindow::combo(const std::string& parent, int row, const char* label,
                                    const char* key, const std::vector<std::string>& values) {
    tk_.call({"grid", "columnconfigure", parent, 1, "-weight", 1});
    const std::string caption = parent + "." + key + "_caption";
    tk_.call({"ttk::label", caption, "-text", label});
    tk_.call({"grid", caption, "-row", row, "-column", 0, "-sticky", "w", "-padx", 6, "-pady", 4});
    const std::string box = parent + "." + key;
    std::vector<tk::Obj> items(values.begin(), values.end());
    tk_.call({"ttk::combobox", box, "-textvariable", var(key).name(), "-values",
              tk::Obj::list(items), "-state", "normal"});
    tk_.call({"grid", box, "-row", row, "-column", 1, "-sticky", "ew", "-padx", 6, "-pady", 4});
    return box;
}

void SinglePortWindow::hint(const std::string& path, const char* text) {
    // A long hint wraps at the width its column gives it instead of being cut off at the
    // section's edge (and instead of widening its section at the cost of the other one).
    tk_.call({"ttk::label", path, "-text", text, "-foreground", kHintColor, "-wraplength",
              kHintStartWrap, "-justify", "left"});
    // The command reaches only the interpreter, never this object.
    commands_.push_back(tk_.command([&tk = tk_](const tk::Args& args) {
        // Runs on each resize of the label with its path and new width, so a label stretched to
        // 412 pixels wraps at 412. A new wrap width can change the label's height and raise the
        // event again, but with the same width, so it settles. Width 1 is what Tk has before real
        // layout and is passed over.
        if (args.size() == 2 && tk.exists(args[0])) {
            const int width = std::stoi(args[1]);
            if (width > 1) {
                tk.call({args[0], "configure", "-wraplength", width});
            }
        }
    }));
    tk_.bind(path, "<Configure>", commands_.back(), {"%W", "%w"});
}

// Creates the whole widget tree, hidden parts included. The order matters in places: a parent
// comes before its children, and the field variables come before the widgets bound to them.
void SinglePortWindow::build_ui() {
    // The main window "." exists as soon as Tk starts; any other path has to be created first.
    if (path_ != ".") {
        tk_.call({"toplevel", path_});
    }
    tk::use_theme(tk_);
    tk::use_standard_dialogs(tk_);
    tk_.call({"wm", "title", path_, APP_NAME});
    tk::apply_tk_app_icon(tk_, path_);
    tk_.call({"wm", "geometry", path_, "900x640"});
    tk_.call({"wm", "minsize", path_, 760, kMinHeight});

    const std::string root = child("root");
    tk_.call({"ttk::frame", root, "-padding", 10});
    tk_.call({"pack", root, "-fill", "both", "-expand", 1});
    // The two columns share extra width equally, one for the WT32 section and one for the COM
    // section; the rows below span both. Only row 4, the log, has a weight, so extra height goes
    // to the log.
    tk_.call({"grid", "columnconfigure", root, 0, "-weight", 1});
    tk_.call({"grid", "columnconfigure", root, 1, "-weight", 1});
    tk_.call({"grid", "rowconfigure", root, 4, "-weight", 1});

    const std::string conn = root + ".conn";
    tk_.call({"ttk::labelframe", conn, "-text", "WT32"});
    tk_.call({"grid", conn, "-row", 0, "-column", 0, "-sticky", "nsew", "-padx",
              tk::Obj::list({0, 6}), "-pady", tk::Obj::list({0, 8})});
    const std::string com = root + ".com";
    tk_.call({"ttk::labelframe", com, "-text", "COM"});
    tk_.call({"grid", com, "-row", 0, "-column", 1, "-sticky", "nsew", "-padx",
              tk::Obj::list({6, 0}), "-pady", tk::Obj::list({0, 8})});

    const std::string bar = root + ".advbar";
    tk_.call({"ttk::frame", bar});
    tk_.call({"grid", bar, "-row", 1, "-column", 0, "-columnspan", 2, "-sticky", "ew", "-pady",
              tk::Obj::list({0, 8})});
    tk_.call({"ttk::button", bar + ".toggle", "-text", "Дополнительные настройки", "-command",
              command(actions_.toggle_advanced)});
    tk_.call({"pack", bar + ".toggle", "-side", "left"});
    tk_.call({"ttk::label", bar + ".hint", "-text",
              "В сторонней программе выбирайте только пользовательский COM.", "-foreground",
              kHintColor});
    tk_.call({"pack", bar + ".hint", "-side", "left", "-padx", 10});

    const std::string drv = root + ".drv";
    tk_.call({"ttk::labelframe", drv, "-text", "Дополнительно"});
    tk_.call({"grid", drv, "-row", 2, "-column", 0, "-columnspan", 2, "-sticky", "nsew", "-pady",
              tk::Obj::list({0, 8})});
    // "grid remove" hides the section but keeps its grid options, so show_advanced can bring it
    // back with a bare "grid" call. "grid forget" would lose the row, span and padding.
    tk_.call({"grid", "remove", drv});

    const std::string actions = root + ".actions";
    tk_.call({"ttk::frame", actions});
    tk_.call({"grid", actions, "-row", 3, "-column", 0, "-columnspan", 2, "-sticky", "ew", "-pady",
              tk::Obj::list({0, 8})});
    const std::string log_frame = root + ".log";
    tk_.call({"ttk::labelframe", log_frame, "-text", "Журнал"});
    tk_.call({"grid", log_frame, "-row", 4, "-column", 0, "-columnspan", 2, "-sticky", "nsew"});
    tk_.call({"grid", "rowconfigure", log_frame, 0, "-weight", 1});
    tk_.call({"grid", "columnconfigure", log_frame, 0, "-weight", 1});

    // Has to precede the field() and combo() calls, because var() throws for a key that has no
    // variable yet. Fields other than text start at "0", so a flag reads as false until it is set.
    for (const single::FormField& f : single::FORM_FIELDS) {
        vars_.emplace(f.key, std::make_unique<tk::Variable>(
                                 tk_, f.kind == single::FieldKind::text ? "" : "0"));
    }

    field(conn, 0, "IP WT32", "host");
    field(conn, 1, "Web пароль", "web_password", "*");
    field(conn, 2, "TCP порт", "tcp_port");
    field(conn, 3, "Idle timeout, сек", "idle_timeout_sec");
    const std::pair<const char*, const char*> checks[] = {
        {"auto_start_bridge", "Запускать мост при старте программы"},
        {"auto_configure_wt32", "Включать RS485 COM на WT32 при старте"},
        {"disable_wt32_on_stop", "Выключать RS485 COM на WT32 при остановке"},
    };
    // Rows 0 to 3 of this section hold the four entries, so the check boxes take rows 4, 5 and 6.
    // Another entry above them means raising this start.
    int row = 4;
    for (const auto& [key, text] : checks) {
        const std::string check = conn + "." + key;
        tk_.call({"ttk::checkbutton", check, "-text", text, "-variable", var(key).name()});
        tk_.call({"grid", check, "-row", row++, "-column", 0, "-columnspan", 2, "-sticky", "w",
                  "-pady", 2});
    }

    // Both port lists start empty; set_com_choices fills them.
    combo(com, 0, "COM для внешней программы", "user_com", {});
    hint(com + ".hint", "Этот порт выбирается в Modbus Poll, SCADA или другой программе.");
    tk_.call({"grid", com + ".hint", "-row", 1, "-column", 0, "-columnspan", 2, "-sticky", "ew",
              "-padx", 6, "-pady", tk::Obj::list({0, 4})});
    field(com, 2, "Baud", "baud");
    combo(com, 3, "Data bits", "data_bits", {"7", "8"});
    combo(com, 4, "Parity", "parity", {"N", "E", "O"});
    combo(com, 5, "Stop bits", "stop_bits", {"1", "2"});
    tk_.call({"ttk::button", com + ".refresh", "-text", "Обновить COM", "-command",
              command(actions_.refresh_ports)});
    tk_.call({"grid", com + ".refresh", "-row", 6, "-column", 0, "-columnspan", 2, "-sticky", "ew",
              "-pady", tk::Obj::list({6, 0})});

    tk_.call({"grid", "columnconfigure", drv, 1, "-weight", 1});
    combo(drv, 0, "Внутренний COM утилиты", "bridge_com", {});
    hint(drv + ".hint",
         "Не выбирать этот порт в сторонних программах. Обычно это второй конец пары, "
         "например COM21.");
    // Spans four columns because the setupc row below uses columns 0 to 3: caption, entry and two
    // buttons.
    tk_.call({"grid", drv + ".hint", "-row", 1, "-column", 0, "-columnspan", 4, "-sticky", "ew",
              "-padx", 6, "-pady", tk::Obj::list({0, 6})});
    tk_.call({"ttk::label", drv + ".setupc_caption", "-text", "setupc.exe"});
    tk_.call({"grid", drv + ".setupc_caption", "-row", 2, "-column", 0, "-sticky", "w", "-padx", 6,
              "-pady", 4});
    tk_.call({"ttk::entry", drv + ".setupc_path", "-textvariable", var("setupc_path").name()});
    tk_.call({"grid", drv + ".setupc_path", "-row", 2, "-column", 1, "-sticky", "ew", "-padx", 6,
              "-pady", 4});
    tk_.call({"ttk::button", drv + ".find", "-text", "Найти", "-command",
              command(actions_.find_setupc)});
    tk_.call(
        {"grid", drv + ".find", "-row", 2, "-column", 2, "-sticky", "ew", "-padx", 6, "-pady", 4});
    tk_.call({"ttk::button", drv + ".pair", "-text", "Создать пару COM", "-command",
              command(actions_.create_pair)});
    tk_.call(
        {"grid", drv + ".pair", "-row", 2, "-column", 3, "-sticky", "ew", "-padx", 6, "-pady", 4});
    hint(drv + ".scheme",
         "Схема: сторонняя программа открывает пользовательский COM, Portolan открывает "
         "внутренний COM и пересылает данные на WT32 по TCP.");
    tk_.call({"grid", drv + ".scheme", "-row", 3, "-column", 0, "-columnspan", 4, "-sticky", "ew",
              "-padx", 6, "-pady", tk::Obj::list({0, 6})});

    tk_.call({"ttk::button", actions + ".start", "-text", "Старт", "-command",
              command(actions_.start_bridge)});
    // Starts disabled to match the initial stopped status; set_buttons switches it together with
    // the start button.
    tk_.call({"ttk::button", actions + ".stop", "-text", "Стоп", "-command",
              command(actions_.stop_bridge), "-state", "disabled"});
    tk_.call({"ttk::button", actions + ".test", "-text", "Проверить WT32", "-command",
              command(actions_.test_wt32)});
    // Created before the status label, which needs the variable's name.
    status_var_ = std::make_unique<tk::Variable>(tk_, "Остановлено");
    for (const char* name : {".start", ".stop", ".test"}) {
        tk_.call({"pack", actions + name, "-side", "left", "-padx", tk::Obj::list({0, 6})});
    }
    tk_.call({"ttk::label", actions + ".status", "-textvariable", status_var_->name()});
    tk_.call({"pack", actions + ".status", "-side", "left", "-padx", 12});

    const std::string text = log_frame + ".text";
    const std::string scroll = log_frame + ".scroll";
    tk_.call({"text", text, "-height", 16, "-wrap", "word"});
    tk_.call({"grid", text, "-row", 0, "-column", 0, "-sticky", "nsew"});
    tk_.call({"ttk::scrollbar", scroll, "-orient", "vertical", "-command",
              tk::Obj::list({text, "yview"})});
    tk_.call({"grid", scroll, "-row", 0, "-column", 1, "-sticky", "ns"});
    // Completes the link in both directions: the scrollbar moves the text through yview, and the
    // text reports its position through "set". It is done last because the scrollbar is created
    // after the text.
    tk_.call({text, "configure", "-yscrollcommand", tk::Obj::list({scroll, "set"})});
}

// Writes the variable, and Tk refreshes the bound widget by itself. An unknown key throws
// ValueError from var().
void SinglePortWindow::set_field(const std::string& key, const std::string& text) {
    var(key).set(text);
}

// Writes 1 or 0, the values a ttk check button uses for on and off by default.
void SinglePortWindow::set_flag(const std::string& key, bool value) {
    var(key).set(value ? 1LL : 0LL);
}

// Returns the text as it stands in the field, unchecked: a port or a baud rate may be empty or not
// a number.
std::string SinglePortWindow::get_text(const std::string& key) {
    return var(key).get();
}

bool SinglePortWindow::get_flag(const std::string& key) {
    return var(key).get_bool();
}

// Replaces the drop-down list of both port fields with the same ports. The text already in a field
// stays, even when its port is no longer listed.
void SinglePortWindow::set_com_choices(const std::vector<std::string>& ports) {
    std::vector<tk::Obj> items(ports.begin(), ports.end());
    for (const char* name : {"user_combo", "bridge_combo"}) {
        tk_.call({widget(name), "configure", "-values", tk::Obj::list(items)});
    }
}

void SinglePortWindow::show_advanced(bool visible) {
    // The window grows by the section's height while it shows, so the log keeps its lines (as
    // far as the screen allows), and gives that height back when it hides again.
    const int width = tk_.call_int({"winfo", "width", path_});
    // Read before the section is shown or removed, so the growth is counted from the height the
    // user sees now.
    const int height = tk_.call_int({"winfo", "height", path_});
    if (visible) {
        tk_.call({"grid", widget("advanced_frame")});
        tk_.call({widget("advanced_btn"), "configure", "-text", "Скрыть дополнительные настройки"});
        tk_.update_idletasks();
        const int screen = tk_.call_int({"winfo", "screenheight", path_});
        const int wanted =
            height + tk_.call_int({"winfo", "reqheight", widget("advanced_frame")}) + 8;
        // With height 640 and a section asking for 150, `wanted` is 798; on a 1080 screen the
        // limit is 1000, so the growth is 158. On a 768 screen the limit is 688 and the growth
        // only 48. A limit below the current height gives a growth of 0, never a shrink.
        const int grown = std::max(height, std::min(wanted, screen - kScreenMargin));
        advanced_growth_ = grown - height;
    } else {
        tk_.call({"grid", "remove", widget("advanced_frame")});
        tk_.call({widget("advanced_btn"), "configure", "-text", "Дополнительные настройки"});
    }
    // Tk reports width 1 for a window not laid out yet, and such a size must not become its
    // geometry. Hiding subtracts the recorded growth, not the section's height: 798 - 158 returns
    // to 640. If the user has meanwhile shrunk the window to 600, the result 442 is raised to 520.
    if (width > 1 && advanced_growth_ > 0) {
        const int target = visible ? height + advanced_growth_ : height - advanced_growth_;
        tk_.call({"wm", "geometry", path_,
                  std::to_string(width) + "x" + std::to_string(std::max(target, kMinHeight))});
        if (!visible) {
            advanced_growth_ = 0;
        }
    }
}

// Keeps start and stop opposite, so just one of them can be pressed. The test button is left
// alone.
void SinglePortWindow::set_buttons(bool running) {
    tk_.call({widget("start_btn"), "configure", "-state", running ? "disabled" : "normal"});
    tk_.call({widget("stop_btn"), "configure", "-state", running ? "normal" : "disabled"});
}

void SinglePortWindow::set_status_text(const std::string& text) {
    status_var_->set(text);
}

// Unlike set_status_text, this may be called before build_ui and then returns an empty string.
std::string SinglePortWindow::status_text() const {
    return status_var_ ? status_var_->get() : std::string();
}

// Adds no line break of its own, so the caller supplies it. The widget must stay in its normal
// state: a disabled Tk text widget ignores inserts without an error.
void SinglePortWindow::log_panel_append(const std::string& text) {
    tk_.call({widget("log_text"), "insert", "end", text});
    tk_.call({widget("log_text"), "see", "end"});
}

void SinglePortWindow::show_warning(const std::string& title, const std::string& text) {
    tk::show_warning(tk_, title, text, path_);
}

void SinglePortWindow::show_error(const std::string& title, const std::string& text) {
    tk::show_error(tk_, title, text, path_);
}

// Returns after the user has answered, while Tk events are still served, so other methods of this
// window may run during the wait. A second call in that time returns cancel at once.
CloseChoice SinglePortWindow::ask_close_action() {
    return SingleCloseQuestion::ask(tk_, path_);
}

std::unique_ptr<single::TrayHandle> SinglePortWindow::make_tray(const std::string& tooltip,
                                                                std::function<void()> restore_cb,
                                                                std::function<void()> exit_cb) {
    // tray_icon_path is read at this moment, so a change made later does not affect an icon
    // already created.
    const std::filesystem::path icon =
        tray_icon_path.empty() ? app_icon_png_path() : std::filesystem::path(tray_icon_path);
    return std::make_unique<TrayIconHandle>(tooltip, std::move(restore_cb), std::move(exit_cb),
                                            icon);
}

std::shared_ptr<single::App> open_single_port_window(
    tk::Interp& tk, single::Services services, const std::string& path,
    std::shared_ptr<SinglePortWindow>* window_out) {
    // The buttons exist before the controller does; they reach it through this slot, weakly.
    auto slot = std::make_shared<std::weak_ptr<single::App>>();
    // The action holds the slot, and the slot holds the controller weakly, so a button does not
    // keep the controller alive. A press before the slot is filled or after the controller is gone
    // does nothing. During a call the locked pointer keeps the controller alive until the method
    // returns.
    auto bind = [slot](void (single::App::*method)()) {
        return std::function<void()>([slot, method] {
            if (auto app = slot->lock()) {
                ((*app).*method)();
            }
        });
    };
    // Filled by position, so the order must follow the fields of Actions. The seven have the same
    // type, and a swapped pair would still compile but connect the wrong buttons.
    SinglePortWindow::Actions actions{
        bind(&single::App::toggle_advanced), bind(&single::App::refresh_ports),
        bind(&single::App::find_setupc),     bind(&single::App::create_pair),
        bind(&single::App::start_bridge),    bind(&single::App::stop_bridge),
        bind(&single::App::test_wt32)};
    auto window = std::make_shared<SinglePortWindow>(tk, path, std::move(actions));
    services.view = window;
    services.scheduler = std::make_shared<TkScheduler>(tk);
    std::shared_ptr<single::App> app = single::App::create(std::move(services));
    *slot = app;
    // Set only after the controller was created, so a throw from create leaves the caller's
    // pointer untouched.
    if (window_out != nullptr) {
        *window_out = window;
    }
    return app;
}

}  // namespace portolan
