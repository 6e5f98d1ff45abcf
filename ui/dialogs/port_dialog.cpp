/*
 * Edits one port's settings in a modal form and gives back the checked settings, or nothing when
 * the user cancels. Each setting has a Tk variable under its key; the widgets show these
 * variables, _load() fills them and apply() reads them back as text for the checking rules. The
 * service COM port is not typed in: it is recalculated after loading and whenever the external COM
 * port changes. open() builds and shows the window, while ask() also waits for it to be destroyed
 * and then reads the result. Tk callbacks hold only weak pointers to the dialog, so they do
 * nothing once it is gone.
 */
#include "ui/dialogs/port_dialog.h"

#include <algorithm>
#include <type_traits>

#include "app/constants.h"
#include "app/port_fields.h"
#include "core/errors.h"
#include "ui/tk/app_icon.h"
#include "ui/tk/dialogs.h"
#include "ui/tk/fonts.h"
#include "ui/tk/modal.h"
#include "ui/tk/theme.h"
#include "ui/widgets/tooltip.h"

namespace portolan {

// Tooltip texts by setting key. The keys must match those passed to _attach_help(); a key with no
// entry here simply gets no tooltip. The array size is part of the type, so adding a row means
// changing the 12 as well.
const std::array<std::pair<const char*, const char*>, 12> PortDialog::FIELD_HELP = {{
    {"name", "Короткое имя устройства в таблице. Нужно только для удобства оператора."},
    {"host",
     "IP-адрес WT32 в локальной сети. Именно к этому устройству будет подключаться TCP-мост."},
    {"web_password", "Пароль web-интерфейса WT32. Используется для проверки состояния устройства."},
    {"tcp_port", "TCP-порт прозрачного RS485-моста WT32. По умолчанию используется 4001."},
    {"user_com",
     "COM-порт, который будет видеть внешняя программа. Физические и служебные COM показаны "
     "серым и недоступны."},
    {"bridge_com",
     "Служебная сторона virtual COM-пары. Она нужна только Portolan и назначается "
     "автоматически."},
    {"baud", "Скорость UART/RS485 на стороне WT32 и виртуального COM."},
    {"data_bits", "Количество бит данных в кадре UART. Обычно 8."},
    {"parity", "Контроль четности: N - нет, E - четная, O - нечетная."},
    {"stop_bits", "Количество стоп-бит. Обычно 1."},
    {"idle_timeout_sec",
     "Если обмена нет дольше этого времени, мост может быть остановлен по таймауту."},
    {"enabled",
     "Включает или отключает работу моста для этого устройства. Если выключено, устройство "
     "остается в таблице, но мост не запускается."},
}};

namespace {

constexpr char kSubtitle[] = "Настройте устройство, виртуальную COM-пару и параметры линии.";
constexpr char kHint[] =
    "Режим прозрачного RS485 COM включается и выключается только в web-интерфейсе WT32. Здесь "
    "выбирается локальная COM-пара для подключения внешней программы.";

// A setting as its field's variable holds it, without any normalisation.
std::string form_text(const std::string& value) {
    return value;
}
// Gives the switch the "1" or "0" that the checkbutton's variable works with.
std::string form_text(bool value) {
    return value ? "1" : "0";
}
// Plain decimal text, so 4001 becomes "4001" with no grouping or padding.
std::string form_text(std::int64_t value) {
    return std::to_string(value);
}

// The text the user reads for a failure: its message alone, without the kind.
std::string message_of(const std::exception& e) {
    // The program's own errors carry a separate message; other exceptions offer only what().
    if (const auto* ours = dynamic_cast<const Error*>(&e)) {
        return ours->message();
    }
    return e.what();
}

}  // namespace

// An empty tag required by the constructor. std::make_shared needs a constructor it can call, and
// the tag marks that call as belonging to open().
struct PortDialog::Private {};

PortDialog::PortDialog(Private, tk::Interp& tk, PortDialogComState com)
    : tk_(tk), com_(std::move(com)) {}

// The trace goes first, then the menu. Both work on the `user_com` variable, so they are released
// explicitly before the members are destroyed, whatever order those are declared in.
PortDialog::~PortDialog() {
    user_com_trace_.reset();
    user_com_menu_.reset();
}

// Builds the dialog hidden, fills it, places it and only then shows it and takes the grab. It
// returns without waiting for an answer; if any step throws, the window is destroyed and the
// exception reaches the caller.
std::shared_ptr<PortDialog> PortDialog::open(tk::Interp& tk, const std::string& parent,
                                             const std::string& title, const PortSettings& port,
                                             PortDialogComState com) {
    // The object must already be owned by a shared_ptr here, because building the form calls
    // weak_from_this(), which gives an empty pointer otherwise.
    auto dialog = std::make_shared<PortDialog>(Private{}, tk, std::move(com));
    PortDialog& d = *dialog;
    d.top_ = tk.new_path(parent, "portdialog");
    tk.call({"toplevel", d.top_});
    // Hidden while it is built and placed, so it never shows at a first position and jumps.
    tk.call({"wm", "withdraw", d.top_});
    // Registers a shared owner under the window's path. The callbacks hold weak pointers only, so
    // without some owner they would find no dialog and do nothing.
    tk.keep_alive(d.top_, dialog);
    try {
        tk.call({"wm", "title", d.top_, title});
        tk.call({"wm", "resizable", d.top_, 0, 0});
        tk.call({"wm", "transient", d.top_, parent});
        d._build_ui(title);
        // Has to follow _build_ui(), which creates the variables that loading writes to; var()
        // throws for a key that does not exist yet.
        d._load(port);
        tk.call({"wm", "protocol", d.top_, "WM_DELETE_WINDOW",
                 d._weak_command(&PortDialog::cancel).name()});
        tk.bind(d.top_, "<Escape>", d._weak_command(&PortDialog::cancel));
        tk.bind(d.top_, "<Return>", d._weak_command(&PortDialog::apply));
        // Makes Tk compute the size the finished form asks for, before the window is limited to
        // the screen and centred.
        tk.update_idletasks();
        // Never wider or taller than the screen, whatever the texts it holds.
        tk.call({"wm", "maxsize", d.top_, tk.call_int({"winfo", "screenwidth", d.top_}),
                 tk.call_int({"winfo", "screenheight", d.top_})});
        tk::center_over(tk, d.top_, parent);
        tk.call({"wm", "deiconify", d.top_});
        tk::hold_modal_grab(tk, d.top_);
    } catch (...) {
        // A half-built dialog must not stay behind, hidden and holding the row.
        try {
            // Has its own handler so that a failing destroy cannot replace the original exception,
            // which is rethrown below.
            tk.call({"destroy", d.top_});
        } catch (const tk::TclError&) {
        }
        throw;
    }
    return dialog;
}

// The blocking form of open(): returns the accepted settings, or an empty optional when the window
// went away without a successful apply.
std::optional<PortSettings> PortDialog::ask(tk::Interp& tk, const std::string& parent,
                                            const std::string& title, const PortSettings& port,
                                            PortDialogComState com) {
    const std::shared_ptr<PortDialog> dialog = open(tk, parent, title, port, std::move(com));
    // Waiting for a window that no longer exists is an error in Tk, so a dialog already closed
    // skips straight to its result.
    if (tk.exists(dialog->path())) {
        tk.call({"tkwait", "window", dialog->path()});
    }
    // Still readable after the window is destroyed, since the local shared_ptr keeps the object
    // alive.
    return dialog->result();
}

// Wraps a member function as a Tk command and stores it in the dialog. A strong pointer in the
// lambda would make a cycle, dialog to command to dialog, and neither would be freed. Callers use
// the returned reference within the same statement, before another command is added.
const tk::Command& PortDialog::_weak_command(void (PortDialog::*method)()) {
    std::weak_ptr<PortDialog> weak = weak_from_this();
    commands_.push_back(tk_.command([weak, method] {
        // The locked pointer also keeps the dialog alive while the method runs, even if the method
        // destroys the window and other owners let go.
        if (auto self = weak.lock()) {
            ((*self).*method)();
        }
    }));
    return commands_.back();
}

// An unknown key throws here, unlike in caption() and field_widgets(), which return something
// empty: a missing variable would break the form itself.
tk::Variable& PortDialog::var(const std::string& key) const {
    const auto found = vars_.find(key);
    if (found == vars_.end()) {
        throw ValueError("no field " + key);
    }
    return *found->second;
}

// Returns a reference, so the empty fallback is static and remains valid after the call.
const std::string& PortDialog::caption(const std::string& key) const {
    static const std::string none;
    const auto found = captions_.find(key);
    return found == captions_.end() ? none : found->second;
}

const std::vector<std::string>& PortDialog::field_widgets(const std::string& key) const {
    static const std::vector<std::string> none;
    const auto found = field_widgets_.find(key);
    return found == field_widgets_.end() ? none : found->second;
}

void PortDialog::_build_ui(const std::string& title) {
    tk::apply_tk_app_icon(tk_, top_);
    const std::string root = top_ + ".root";
    tk_.call({"ttk::frame", root, "-padding", 16});
    tk_.call({"pack", root, "-fill", "both", "-expand", 1});
    tk_.call({"grid", "columnconfigure", root, 0, "-weight", 1});

    // The fields start as a blank row's: the numbers at 0, the switch off.
    const PortSettings blank;
    // Only the keys and value types matter at this point; _load() later replaces the texts with
    // the edited port's values.
    for_each_port_setting(blank, [&](const char* key, const auto& value) {
        vars_.emplace(key, std::make_unique<tk::Variable>(tk_, form_text(value)));
    });

    const std::string header = root + ".header";
    tk_.call({"ttk::frame", header});
    tk_.call({"grid", header, "-row", 0, "-column", 0, "-sticky", "ew", "-pady",
              tk::Obj::list({0, 10})});
    tk_.call({"grid", "columnconfigure", header, 0, "-weight", 1});
    tk_.call({"ttk::label", header + ".title", "-text", title, "-font",
              tk::use_font(tk_, DIALOG_TITLE_FONT), "-style", tk::style_name("primary", "TLabel")});
    tk_.call({"grid", header + ".title", "-row", 0, "-column", 0, "-sticky", "w"});
    tk_.call({"ttk::label", header + ".subtitle", "-text", kSubtitle, "-style",
              tk::style_name("secondary", "TLabel")});
    tk_.call({"grid", header + ".subtitle", "-row", 1, "-column", 0, "-sticky", "w", "-pady",
              tk::Obj::list({3, 0})});
    const std::string toggle = header + ".enabled";
    tk_.call({"ttk::checkbutton", toggle, "-text", "Включен", "-variable", var("enabled").name(),
              "-style", tk::style_name("success round toggle", "TCheckbutton")});
    tk_.call({"grid", toggle, "-row", 0, "-column", 1, "-rowspan", 2, "-sticky", "e", "-padx",
              tk::Obj::list({20, 0})});
    // The checkbutton carries its own text, so it is recorded as its own caption instead of having
    // a separate label.
    captions_["enabled"] = toggle;
    _attach_help("enabled", {toggle});

    auto group = [&](const std::string& path, const char* text, const char* style, int row,
                     int pad_below) {
        tk_.call({"ttk::labelframe", path, "-text", text, "-padding", 10, "-style",
                  tk::style_name(style, "TLabelframe")});
        tk_.call({"grid", path, "-row", row, "-column", 0, "-sticky", "ew", "-pady",
                  tk::Obj::list({0, pad_below})});
    };
    // Splits a group into two side-by-side frames and returns their paths. The facing edges get 10
    // pixels each, which leaves a gap of 20 between the halves.
    auto halves = [&](const std::string& group_path) {
        tk_.call({"grid", "columnconfigure", group_path, 0, "-weight", 1});
        tk_.call({"grid", "columnconfigure", group_path, 1, "-weight", 1});
        const std::string left = group_path + ".left";
        const std::string right = group_path + ".right";
        // Top-aligned: a half with fewer rows lines its rows up with the other half's first ones
        // instead of floating between them.
        tk_.call({"ttk::frame", left});
        tk_.call({"grid", left, "-row", 0, "-column", 0, "-sticky", "new", "-padx",
                  tk::Obj::list({0, 10})});
        tk_.call({"ttk::frame", right});
        tk_.call({"grid", right, "-row", 0, "-column", 1, "-sticky", "new", "-padx",
                  tk::Obj::list({10, 0})});
        // Column 0 holds captions and column 1 the inputs; the weight sends spare width to the
        // inputs, while captions keep their natural width.
        tk_.call({"grid", "columnconfigure", left, 1, "-weight", 1});
        tk_.call({"grid", "columnconfigure", right, 1, "-weight", 1});
        return std::pair(left, right);
    };

    device_group_frame_ = root + ".device";
    group(device_group_frame_, "Устройство WT32", PORT_GROUP_BOOTSTYLE, 1, 8);
    {
        const auto [left, right] = halves(device_group_frame_);
        _entry(left, 0, "Название", "name");
        _entry(left, 1, "IP WT32", "host");
        _entry(right, 0, "Web пароль", "web_password", "*");
        _entry(right, 1, "TCP порт", "tcp_port");
    }

    com_group_frame_ = root + ".com";
    group(com_group_frame_, "COM-пара", PORT_GROUP_BOOTSTYLE, 2, 8);
    tk_.call({"grid", "columnconfigure", com_group_frame_, 1, "-weight", 1});
    // The list is empty because _combo() handles `user_com` separately and takes its options from
    // the COM state.
    _combo(com_group_frame_, 0, "COM для внешней программы", "user_com", {});
    _readonly_value(com_group_frame_, 1, "Служебный COM утилиты", "bridge_com");

    line_group_frame_ = root + ".line";
    group(line_group_frame_, "Параметры линии", PORT_GROUP_BOOTSTYLE, 3, 8);
    {
        // With three rows on the left and two on the right, this is the group where the top
        // alignment in halves() shows.
        const auto [left, right] = halves(line_group_frame_);
        _entry(left, 0, "Baud", "baud");
        _combo(left, 1, "Data bits", "data_bits", {"7", "8"});
        _combo(left, 2, "Parity", "parity", {"N", "E", "O"});
        _combo(right, 0, "Stop bits", "stop_bits", {"1", "2"});
        _entry(right, 1, "Idle timeout, сек", "idle_timeout_sec");
    }

    hint_group_frame_ = root + ".hint";
    group(hint_group_frame_, "Как это работает", PORT_HINT_BOOTSTYLE, 4, 10);
    tk_.call({"ttk::label", hint_group_frame_ + ".text", "-text", kHint, "-style",
              tk::style_name("secondary", "TLabel"), "-wraplength", 720, "-justify", "left"});
    tk_.call({"pack", hint_group_frame_ + ".text", "-fill", "x"});

    const std::string buttons = root + ".buttons";
    tk_.call({"ttk::frame", buttons});
    tk_.call({"grid", buttons, "-row", 5, "-column", 0, "-sticky", "e"});
    apply_button_ = buttons + ".apply";
    cancel_button_ = buttons + ".cancel";
    tk_.call({"ttk::button", apply_button_, "-text", "Применить", "-command",
              _weak_command(&PortDialog::apply).name(), "-style",
              tk::style_name("primary", "TButton"), "-padding", tk::Obj::list({14, 7})});
    tk_.call({"pack", apply_button_, "-side", "left", "-padx", tk::Obj::list({0, 8})});
    tk_.call({"ttk::button", cancel_button_, "-text", "Отмена", "-command",
              _weak_command(&PortDialog::cancel).name(), "-style",
              tk::style_name("secondary outline", "TButton"), "-padding", tk::Obj::list({14, 7})});
    tk_.call({"pack", cancel_button_, "-side", "left"});

    // The dialog owns this trace, so the callback takes a weak pointer for the same reason as the
    // commands do. The trace covers later changes of `user_com`, whether from the menu or from
    // code.
    std::weak_ptr<PortDialog> weak = weak_from_this();
    user_com_trace_ = var("user_com").trace_write([weak] {
        if (auto self = weak.lock()) {
            self->_user_com_changed();
        }
    });
}

// Places the label in column 0 and records its path for caption(). With parent "X.left" and key
// "baud" the path is "X.left.baud_caption", which cannot clash with the input at "X.left.baud".
std::string PortDialog::_caption(const std::string& parent, int row, const char* label,
                                 const char* key) {
    const std::string path = parent + "." + key + "_caption";
    tk_.call({"ttk::label", path, "-text", label});
    tk_.call({"grid", path, "-row", row, "-column", 0, "-sticky", "w", "-padx",
              tk::Obj::list({0, 8}), "-pady", 3});
    captions_[key] = path;
    return path;
}

// `show` is the character Tk draws in place of each typed one, "*" for the password. It affects
// the display only: the variable still holds the real text that apply() reads.
void PortDialog::_entry(const std::string& parent, int row, const char* label, const char* key,
                        const char* show) {
    const std::string caption = _caption(parent, row, label, key);
    const std::string entry = parent + "." + key;
    tk_.call({"ttk::entry", entry, "-textvariable", var(key).name(), "-show", show});
    tk_.call({"grid", entry, "-row", row, "-column", 1, "-sticky", "ew", "-pady", 3});
    _attach_help(key, {caption, entry});
}

void PortDialog::_combo(const std::string& parent, int row, const char* label, const char* key,
                        const std::vector<std::string>& values) {
    const std::string caption = _caption(parent, row, label, key);
    // The external COM port uses ComPortMenu instead of a plain combobox, bound to the same kind
    // of variable. It is built from two widgets, the display entry and the drop button, so help is
    // attached to both. `values` is not used on this path.
    if (std::string(key) == "user_com") {
        user_com_menu_ = ComPortMenu::create(tk_, parent, var(key));
        tk_.call({"grid", user_com_menu_->path(), "-row", row, "-column", 1, "-sticky", "ew",
                  "-pady", 3});
        user_com_menu_->set_options(_build_user_com_options());
        _attach_help(key,
                     {caption, user_com_menu_->display_entry(), user_com_menu_->drop_button()});
        return;
    }
    std::vector<tk::Obj> items(values.begin(), values.end());
    const std::string combo = parent + "." + key;
    // In the normal state the user may also type a value, so the list is a set of suggestions and
    // not a limit. What was typed is judged in apply().
    tk_.call({"ttk::combobox", combo, "-textvariable", var(key).name(), "-values",
              tk::Obj::list(items), "-state", "normal"});
    tk_.call({"grid", combo, "-row", row, "-column", 1, "-sticky", "ew", "-pady", 3});
    _attach_help(key, {caption, combo});
}

// Shows the value in a label, which follows the variable but cannot be edited, with a small marker
// beside it. Column 0 has the weight, so the value stretches and the marker stays at the right.
void PortDialog::_readonly_value(const std::string& parent, int row, const char* label,
                                 const char* key) {
    _caption(parent, row, label, key);
    const std::string frame = parent + "." + key + "_value";
    tk_.call({"ttk::frame", frame});
    tk_.call({"grid", frame, "-row", row, "-column", 1, "-sticky", "ew", "-pady", 3});
    tk_.call({"grid", "columnconfigure", frame, 0, "-weight", 1});
    const std::string value = frame + ".value";
    const std::string marker = frame + ".marker";
    tk_.call({"ttk::label", value, "-textvariable", var(key).name(), "-relief", "sunken",
              "-padding", tk::Obj::list({5, 2})});
    tk_.call({"grid", value, "-row", 0, "-column", 0, "-sticky", "ew"});
    tk_.call({"ttk::label", marker, "-text", "авто", "-foreground", "#555"});
    tk_.call(
        {"grid", marker, "-row", 0, "-column", 1, "-sticky", "e", "-padx", tk::Obj::list({6, 0})});
    _attach_help(key, {value, marker});
}

// Attaches the key's help text to each given widget and remembers the widgets under that key for
// field_widgets(). Paths are appended, so a second call for one key adds to the list.
void PortDialog::_attach_help(const char* key, const std::vector<std::string>& widgets) {
    std::string text;
    for (const auto& [help_key, help_text] : FIELD_HELP) {
        if (std::string(help_key) == key) {
            text = help_text;
        }
    }
    // Leaves before anything is recorded, so field_widgets() gives an empty list for a key without
    // help.
    if (text.empty()) {
        return;
    }
    for (const std::string& widget : widgets) {
        ToolTip::attach(tk_, widget, text);
        field_widgets_[key].push_back(widget);
    }
}

std::vector<ComMenuOption> PortDialog::_build_user_com_options() const {
    return build_user_com_options(com_);
}

// Writes the port into the form with the `user_com` trace muted. Otherwise the trace would
// recalculate the service port halfway through, while some variables still held old values. One
// recalculation at the end then replaces the loaded `bridge_com` with the computed one.
void PortDialog::_load(const PortSettings& port) {
    loading_ = true;
    for_each_port_setting(
        port, [&](const char* key, const auto& value) { var(key).set(form_text(value)); });
    loading_ = false;
    _recalculate_bridge_com();
}

void PortDialog::_user_com_changed() {
    if (!loading_) {
        _recalculate_bridge_com();
    }
}

// Writes `bridge_com`, while the trace watches `user_com`, so this cannot set itself off again.
void PortDialog::_recalculate_bridge_com() {
    var("bridge_com").set(recalculate_bridge_com(var("user_com").get(), com_));
}

// Gathers the form, has it checked, and closes the window only on success. On a failed check or an
// exception the message is shown, and the form stays open with the typed texts intact.
void PortDialog::apply() {
    std::string error;
    try {
        // The form's texts as typed (the switch as its truth), for the rules to read and judge.
        Json fields = Json::object();
        // Serves only to walk the keys and their types; its values are ignored.
        const PortSettings blank;
        for_each_port_setting(blank, [&](const char* key, const auto& value) {
            // The branch is chosen at compile time from the setting's type. The switch becomes a
            // JSON true or false, while a baud field reading "9600" is passed as the string
            // "9600", so bad input reaches the check unchanged instead of failing in a conversion
            // here.
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, bool>) {
                fields[key] = var(key).get_bool();
            } else {
                fields[key] = var(key).get();
            }
        });
        PortDialogCheck check = check_port_dialog_fields(fields, com_);
        if (check.result) {
            // Set before the window is destroyed, since ask() reads the result as soon as its wait
            // ends.
            result_ = std::move(check.result);
            tk_.call({"destroy", top_});
            return;
        }
        error = check.error;
    } catch (const std::exception& e) {
        error = message_of(e);
    }
    // Both failure paths meet here, outside the try block. The dialog's own window is passed as
    // the parent of the message.
    tk::show_error(tk_, APP_NAME, error, top_);
}

// Reached from the cancel button, Escape and the window's close button. The result is cleared
// before the window goes, so a waiting ask() returns an empty optional.
void PortDialog::cancel() {
    result_.reset();
    try {
        tk_.call({"destroy", top_});
    } catch (const tk::TclError&) {
        // Already gone with its parent.
    }
}

}  // namespace portolan
