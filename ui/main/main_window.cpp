/*
 * Draws the main window in Tk and carries out what the program asks of it: rows, badges, status
 * text, log panel, message boxes and file dialogs. Control runs outwards through app_command,
 * which turns a click, key or Tk event into a guarded call on the MainCommands object held weakly
 * in app_. Data comes back through the setters, which remember what they last showed and pass just
 * the differences to Tk. build_ui has to run before the methods that touch the table, badges,
 * status line or log, since it creates their widgets and variables. It also needs the window to be
 * held by a shared_ptr, because the commands take weak references to it.
 */
#include "ui/main/main_window.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <system_error>

#include "app/constants.h"
#include "app/display_state.h"
#include "app/paths.h"
#include "ui/dialogs/close_dialog.h"
#include "ui/dialogs/port_dialog.h"
#include "ui/main/about_dialog.h"
#include "ui/tk/app_icon.h"
#include "ui/tk/clipboard.h"
#include "ui/tk/dialogs.h"
#include "ui/tk/fonts.h"
#include "ui/tk/frame_corner.h"
#include "ui/tk/text_fit.h"
#include "ui/tk/theme.h"
#include "ui/tray/tray_icon_handle.h"
#include "ui/widgets/tooltip.h"

namespace portolan {

namespace {

using tk::Obj;

// The width is a lower bound in pixels: build_table raises it when the heading or one of the
// widest texts needs more room in the fonts in use.
struct Column {
    const char* key;
    const char* heading;
    int width;
    bool stretch;
    // The longest texts the column shows besides its heading, measured at start-up: the widths
    // above were drawn for a narrower face than the fonts installed here.
    std::initializer_list<const char*> widest;
};

// The order here is the order of the cells in a TableRow's values: Tk assigns -values by position,
// and shown_cells looks up column widths by the same index. A column added, removed or moved here
// needs the same change where the rows are filled.
const Column COLUMNS[] = {
    {"enabled", "Вкл", 38, false, {"Да", "Нет"}},
    {"name", "Название", 120, false, {}},
    {"user_com", "COM программы", 110, false, {"COM255"}},
    {"com_pair", "COM-пара", 145, false, {"COM20 <-> COM21", "COM255 <-> COM256"}},
    {"host", "WT32 IP", 125, false, {"127.255.255.255"}},
    {"tcp_port", "TCP", 50, false, {"65535"}},
    {"line", "Линия", 90, false, {"115200 8N1"}},
    {"state",
     "Статус",
     125,
     false,
     {"Подключено", "Отключено", "Проверка связи", DUPLICATE_IP_STATE_TEXT, BUSY_STATE_TEXT,
      INVALID_SETTINGS_STATE_TEXT, "COM-пара не задана", "COM-пара не создана"}},
    {"traffic", "RX/TX", 150, true, {}},
};

// The room a cell and a heading take around their text (the cell's padding on both sides).
constexpr int CELL_MARGIN = 14;

// build_table gives colours to the tags listed here; a row carrying a tag that is not configured
// would be drawn in the plain table colours.
constexpr RowTag ROW_TAGS[] = {RowTag::online, RowTag::offline, RowTag::unknown, RowTag::disabled};

// Tk reads a two-element padding as left and right, or as top and bottom: pad(0, 14) after -pady
// leaves nothing above and 14 pixels below.
Obj pad(int a, int b) {
    return Obj::list({a, b});
}

// Makes a real Tcl list, so that a cell with spaces, such as "COM20 <-> COM21", stays one element.
Obj list_of(const std::vector<std::string>& items) {
    std::vector<Obj> objs(items.begin(), items.end());
    return Obj::list(objs);
}

}  // namespace

// Prepares the root window "." but creates no widgets. These wait for build_ui because
// weak_from_this gives an empty reference while the constructor runs, and commands made from it
// would do nothing. The icon path is stored here and read later by build_header.
MainWindow::MainWindow(tk::Interp& tk)
    : tk::Toplevel<MainView>(tk, "."), tk_(tk), toolbar_icons_(tk) {
    header_icon_path = app_icon_png_path().string();
    tk::use_theme(tk_);
    tk::use_standard_dialogs(tk_);
    tk_.call({"wm", "title", window_, APP_NAME});
    tk::apply_tk_app_icon(tk_, window_);
    tk_.call({"wm", "geometry", window_, std::to_string(WIDTH) + "x" + std::to_string(HEIGHT)});
    tk_.call({"wm", "minsize", window_, MIN_WIDTH, MIN_HEIGHT});
}

MainWindow::~MainWindow() = default;

// Owns a command for the window's lifetime, since widgets and bindings refer to it by name. Each
// command sits in its own allocation, so the returned reference stays valid while more commands
// are added.
tk::Command& MainWindow::keep(tk::Command command) {
    commands_.push_back(std::make_unique<tk::Command>(std::move(command)));
    return *commands_.back();
}

// Wraps a call on the program's commands for use by a widget or binding. Both the window and the
// program object are locked at the moment of the event, and if either has gone the event is
// dropped. Holding the window strongly would form a cycle, as the window owns the command through
// keep.
tk::Command MainWindow::app_command(std::function<void(MainCommands&)> fn) {
    std::weak_ptr<MainWindow> weak = weak_from_this();
    return tk_.command([weak, fn = std::move(fn)] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (auto app = self->app_.lock()) {
            app->run_guarded([&] { fn(*app); });
        }
    });
}

// Sets the table styles, then builds the four parts from top to bottom as rows 0 to 3 of the root
// grid. Row 2, the table, is the one with weight, so it takes the spare height. It can run once
// per window: the widget paths are fixed, and Tk refuses to create a path that already exists.
void MainWindow::build_ui() {
    // ttk finds the style of a treeview's headings by adding ".Heading" to the name of the table's
    // own style, so the suffix cannot be chosen freely.
    const std::string heading = std::string(TABLE_STYLE) + ".Heading";
    tk_.call({"ttk::style", "configure", TABLE_STYLE, "-rowheight", 34, "-font",
              tk::use_font(tk_, TABLE_FONT)});
    tk_.call({"ttk::style", "configure", heading, "-font", tk::use_font(tk_, TABLE_HEADING_FONT),
              "-background", TABLE_HEADER_BACKGROUND, "-foreground", TABLE_HEADER_FOREGROUND,
              "-bordercolor", TABLE_HEADER_ACTIVE_BACKGROUND, "-relief", "flat"});
    // A state map wins over a configured colour. The text colour is mapped along with the
    // background, so that a mapping inherited from the theme cannot change it while the pointer is
    // over a heading.
    tk_.call({"ttk::style", "map", heading, "-background",
              Obj::list({"active", TABLE_HEADER_ACTIVE_BACKGROUND}), "-foreground",
              Obj::list({"active", TABLE_HEADER_FOREGROUND})});

    const std::string root = ".root";
    tk_.call({"ttk::frame", root, "-padding", 18});
    tk_.call({"pack", root, "-fill", "both", "-expand", 1});
    tk_.call({"grid", "columnconfigure", root, 0, "-weight", 1});
    tk_.call({"grid", "rowconfigure", root, 2, "-weight", 1});
    tk_.call({"grid", "rowconfigure", root, 3, "-weight", 0});

    build_header(root);
    build_toolbar(root);
    build_table(root);
    build_bottom(root);
    // The paste button's answer is kept between refreshes; coming back to the window, the user
    // may have copied a row in another one.
    tk_.bind(window_, "<FocusIn>",
             keep(app_command([](MainCommands& a) { a.clipboard_may_have_changed(); })));
}

// Lays out three columns: the icon, the title above the subtitle, and the badges. The middle one
// has the weight and so takes the room that is left, which is the room wrap_subtitle works out.
void MainWindow::build_header(const std::string& root) {
    const std::string header = root + ".header";
    tk_.call({"ttk::frame", header});
    tk_.call({"grid", header, "-row", 0, "-column", 0, "-sticky", "ew", "-pady", pad(0, 14)});
    tk_.call({"grid", "columnconfigure", header, 1, "-weight", 1});

    try {
        std::error_code ec;
        if (std::filesystem::exists(header_icon_path, ec)) {
            // Every fourth pixel is kept, so a picture 256 pixels wide is shown 64 wide. The Photo
            // stays in a member because the label knows it by name.
            header_icon_ = std::make_unique<tk::Photo>(
                tk::Photo::from_file(tk_, header_icon_path).subsample(4));
            tk_.call({"ttk::label", header + ".icon", "-image", header_icon_->name()});
            tk_.call({"grid", header + ".icon", "-row", 0, "-column", 0, "-rowspan", 2, "-sticky",
                      "w", "-padx", pad(0, 12)});
        }
    } catch (const std::exception&) {
        header_icon_.reset();  // the header goes on without its picture
    }

    tk_.call({"ttk::label", header + ".title", "-text", "Portolan", "-font",
              tk::use_font(tk_, MAIN_TITLE_FONT), "-style", tk::style_name("primary", "TLabel")});
    tk_.call({"grid", header + ".title", "-row", 0, "-column", 1, "-sticky", "sw"});
    tk_.call({"ttk::label", header + ".subtitle", "-text",
              "Управление виртуальными COM-парами и прозрачными TCP↔RS485 мостами", "-style",
              tk::style_name("secondary", "TLabel")});
    tk_.call({"grid", header + ".subtitle", "-row", 1, "-column", 1, "-sticky", "nw", "-pady",
              pad(2, 0)});
    // The fonts here are wider than the face the header was drawn for: near the window's
    // smallest width the badges leave the subtitle less room than one line needs, and a label
    // squeezed by its grid is cut off. It wraps into the width its column has instead.
    header_ = header;
    std::weak_ptr<MainWindow> weak = weak_from_this();
    tk::Command& wrap = keep(tk_.command([weak] {
        if (auto self = weak.lock()) {
            self->wrap_subtitle();
        }
    }));
    // The handler measures the badges frame, which is created just below, so nothing between here
    // and there may process events.
    tk_.bind(header, "<Configure>", wrap);

    const std::string badges = header + ".badges";
    tk_.call({"ttk::frame", badges});
    tk_.call({"grid", badges, "-row", 0, "-column", 2, "-rowspan", 2, "-sticky", "e"});
    total_badge_var_ = std::make_unique<tk::Variable>(tk_, "Всего: 0");
    online_badge_var_ = std::make_unique<tk::Variable>(tk_, "Подключено: 0");
    offline_badge_var_ = std::make_unique<tk::Variable>(tk_, "Отключено: 0");
    // The gap flag puts 6 pixels to the right of a badge; the last one has none, so the row ends
    // flush with the header's edge.
    struct Badge {
        const char* name;
        tk::Variable& var;
        const char* style;
        bool gap;
    };
    const Badge list[] = {{"total", *total_badge_var_, "primary inverse", true},
                          {"online", *online_badge_var_, "success inverse", true},
                          {"offline", *offline_badge_var_, "secondary inverse", false}};
    for (const Badge& badge : list) {
        const std::string path = badges + "." + badge.name;
        tk_.call({"ttk::label", path, "-textvariable", badge.var.name(), "-style",
                  tk::style_name(badge.style, "TLabel"), "-padding", pad(11, 7)});
        if (badge.gap) {
            tk_.call({"pack", path, "-side", "left", "-padx", pad(0, 6)});
        } else {
            tk_.call({"pack", path, "-side", "left"});
        }
    }
    // Longer counts take room from the subtitle as well.
    tk_.bind(badges, "<Configure>", wrap);
}

// Computes the subtitle's wrapping width as the header's width minus the right edge of the icon's
// column and the width the badges ask for. With a header of 900 pixels, an icon cell of "0 0 76
// 64" and badges of 330, the room is 900 - 76 - 330 = 494.
void MainWindow::wrap_subtitle() {
    // Read from the header's new width, not from its grid, which lays the header out again only
    // after this: the room between the icon's column and the badges, which keep their width.
    const std::vector<std::string> icon =
        tk_.split_list(tk_.call_obj({"grid", "bbox", header_, 0, 0}));
    const int room = tk_.call_int({"winfo", "width", header_}) -
                     (icon.size() == 4 ? std::stoi(icon[0]) + std::stoi(icon[2]) : 0) -
                     tk_.call_int({"winfo", "reqwidth", header_ + ".badges"});
    // A width of zero or less would switch wrapping off in Tk, so it is ignored. An unchanged
    // width is skipped because a new wrap length can change the header's height, which raises
    // <Configure> and calls this method again.
    if (room > 0 && room != subtitle_wrap_) {
        subtitle_wrap_ = room;
        tk_.call({header_ + ".subtitle", "configure", "-wraplength", room});
    }
}

// Creates one toolbar button with its tooltip and packs it to the right of the earlier ones. A key
// registers the button for set_action_enabled and action_button; with an empty key it is named
// after its icon and stays enabled.
std::string MainWindow::_toolbar_button(const std::string& parent, const std::string& text,
                                        const std::string& icon,
                                        std::function<void(MainCommands&)> command,
                                        const std::string& tooltip, std::pair<int, int> padx,
                                        const std::string& key, const std::string& bootstyle) {
    const std::string path = tk_.new_path(parent, key.empty() ? icon : key);
    tk::Command& cmd = keep(app_command(std::move(command)));
    // ttk takes the first image as the default and the rest as pairs of state and image, so the
    // greyed picture appears by itself once the button is disabled.
    const Obj images = Obj::list(
        {toolbar_icons_.icon(icon).name(), "disabled", toolbar_icons_.disabled_icon(icon).name()});
    tk_.call({"ttk::button", path, "-text", text, "-image", images, "-compound", "left", "-command",
              cmd.name(), "-style", tk::style_name(bootstyle, "TButton"), "-padding",
              Obj::list({10, 7, 10, 7})});
    tk_.call({"pack", path, "-side", "left", "-padx", pad(padx.first, padx.second)});
    ToolTip::attach(tk_, path, tooltip);
    if (!key.empty()) {
        // A key enters the ordered list once, while the map below is overwritten, so a repeated
        // key would lead to the newest button.
        if (!action_buttons_.contains(key)) {
            action_keys_.push_back(key);
        }
        action_buttons_[key] = path;
    }
    return path;
}

// The order of the calls is the order on screen, as each button is packed to the left. Every
// lambda forwards to one MainCommands method. The buttons for adding a device and for About pass
// an empty key, because they do not depend on a selected row.
void MainWindow::build_toolbar(const std::string& root) {
    toolbar_ = root + ".toolbar";
    tk_.call({"ttk::labelframe", toolbar_, "-text", "Управление", "-padding", 9, "-style",
              tk::style_name("primary", "TLabelframe")});
    tk_.call({"grid", toolbar_, "-row", 1, "-column", 0, "-sticky", "ew", "-pady", pad(0, 12)});
    _toolbar_button(
        toolbar_, "Добавить", "add", [](MainCommands& a) { a.add_port(); },
        "Добавить новое WT32-устройство и виртуальный COM-порт.", {0, 5}, "", "primary");
    _toolbar_button(
        toolbar_, "Свойства", "edit", [](MainCommands& a) { a.edit_selected_port(); },
        "Открыть настройки выбранного устройства. То же действие выполняет двойной "
        "клик по строке.",
        {0, 5}, "edit", "info outline");
    _toolbar_button(
        toolbar_, "Удалить", "delete", [](MainCommands& a) { a.delete_selected_port(); },
        "Удалить выбранное устройство из таблицы.", {0, 5}, "delete", "danger outline");
    _toolbar_button(
        toolbar_, "Копировать", "copy", [](MainCommands& a) { a.copy_selected_port(); },
        "Скопировать выбранное устройство для быстрой вставки новой строки.", {0, 5}, "copy",
        "secondary outline");
    _toolbar_button(
        toolbar_, "Вставить", "paste", [](MainCommands& a) { a.paste_copied_port(); },
        "Вставить копию устройства с новым IP и следующей свободной COM-парой.", {0, 9}, "paste",
        "secondary outline");
    _toolbar_button(
        toolbar_, "COM-пара", "pair", [](MainCommands& a) { a.create_pair_for_selected(); },
        "Создать виртуальную COM-пару для выбранного устройства.", {0, 5}, "pair",
        "warning outline");
    const std::string separator = toolbar_ + ".separator";
    tk_.call({"ttk::separator", separator, "-orient", "vertical"});
    tk_.call({"pack", separator, "-side", "left", "-padx", 8, "-fill", "y"});
    _toolbar_button(
        toolbar_, "About", "about", [](MainCommands& a) { a.show_about(); },
        "Версия, дата сборки и краткая информация о Portolan.", {0, 5}, "", "secondary outline");
}

// Creates the table, fits its columns to the fonts and connects the scrollbars, the row colours
// and the mouse and keyboard bindings. Rows are not inserted here; render_table does that.
void MainWindow::build_table(const std::string& root) {
    const std::string card = root + ".table";
    tk_.call({"ttk::labelframe", card, "-text", "Устройства и виртуальные COM-порты", "-padding",
              10, "-style", tk::style_name("primary", "TLabelframe")});
    tk_.call({"grid", card, "-row", 2, "-column", 0, "-sticky", "nsew"});
    tk_.call({"grid", "columnconfigure", card, 0, "-weight", 1});
    tk_.call({"grid", "rowconfigure", card, 1, "-weight", 1});
    tk_.call({"ttk::label", card + ".hint", "-text",
              "Двойной клик открывает свойства. Зелёная строка — мост подключён; красная требует "
              "внимания.",
              "-style", tk::style_name("secondary", "TLabel")});
    tk_.call({"grid", card + ".hint", "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "w",
              "-pady", pad(0, 8)});

    tree_ = card + ".tree";
    std::vector<Obj> keys;
    for (const Column& column : COLUMNS) {
        keys.emplace_back(column.key);
    }
    tk_.call({"ttk::treeview", tree_, "-columns", Obj::list(keys), "-show", "headings",
              "-selectmode", "extended", "-height", 10, "-style", TABLE_STYLE});
    const std::string cell_font = tk::use_font(tk_, TABLE_FONT);
    const std::string heading_font = tk::use_font(tk_, TABLE_HEADING_FONT);
    // Gives the column width a text needs, margin included: a text of 96 pixels needs 96 + 14 =
    // 110.
    const auto measure = [&](const std::string& face, const char* text) {
        return tk_.call_int({"font", "measure", face, text}) + CELL_MARGIN;
    };
    column_text_widths_.clear();
    for (const Column& column : COLUMNS) {
        // The widest of three wins: the drawn width, the heading and the sample texts. If the
        // drawn width is 110, the heading measures 100 + 14 = 114 and the sample 48 + 14 = 62, the
        // column gets 114. That value is also the minimum width, so the column cannot be dragged
        // narrower than its known texts.
        int width = std::max(column.width, measure(heading_font, column.heading));
        for (const char* text : column.widest) {
            width = std::max(width, measure(cell_font, text));
        }
        tk_.call({tree_, "heading", column.key, "-text", column.heading});
        tk_.call({tree_, "column", column.key, "-width", width, "-minwidth", width, "-stretch",
                  column.stretch ? 1 : 0});
        // A stretching column grows with the window: its texts are never shortened.
        column_text_widths_.push_back(column.stretch ? 0 : width - CELL_MARGIN);
    }
    // Uses the font the cells are drawn and measured in; with another one the fitted texts would
    // not match the column widths.
    cell_fitter_ = std::make_unique<tk::TextFitter>(tk_, TABLE_FONT);
    table_scroll_y_ = AutoHideScrollbar::create(
        tk_, card,
        std::vector<Obj>{"-orient", "vertical", "-command", Obj::list({tree_, "yview"}), "-style",
                         tk::style_name("primary round", "Vertical.TScrollbar")});
    table_scroll_x_ = AutoHideScrollbar::create(
        tk_, card,
        std::vector<Obj>{"-orient", "horizontal", "-command", Obj::list({tree_, "xview"}), "-style",
                         tk::style_name("primary round", "Horizontal.TScrollbar")});
    // The table and its scrollbars refer to each other: the bars were made with the table's yview
    // and xview commands, and the table can be given their set commands now that they exist.
    tk_.call({tree_, "configure", "-yscrollcommand", table_scroll_y_->set_command(),
              "-xscrollcommand", table_scroll_x_->set_command()});
    for (RowTag tag : ROW_TAGS) {
        const RowTagColors colors = row_tag_colors(tag);
        tk_.call({tree_, "tag", "configure", row_tag_name(tag), "-foreground", colors.foreground,
                  "-background", colors.background});
    }
    tk_.call({"grid", tree_, "-row", 1, "-column", 0, "-sticky", "nsew"});
    table_scroll_y_->grid({"-row", 1, "-column", 1, "-sticky", "ns"});
    table_scroll_x_->grid({"-row", 2, "-column", 0, "-sticky", "ew"});

    tk_.bind(tree_, "<Double-1>",
             keep(app_command([](MainCommands& a) { a.edit_selected_port(); })));
    std::weak_ptr<MainWindow> weak = weak_from_this();
    // The coordinates arrive as strings in the order of the substitutions at the end of this call,
    // %x then %y. Tk runs a widget's own binding before the one of its class, so the handler sees
    // the selection as it was before the click.
    tk_.bind(tree_, "<Button-1>", keep(tk_.command([weak](const tk::Args& args) {
                 if (auto self = weak.lock(); self && args.size() == 2) {
                     self->_tree_click_clear_empty(std::stoi(args[0]), std::stoi(args[1]));
                 }
             })),
             {"%x", "%y"});
    // Tk raises this event for selection changes made by the program too, so the buttons also
    // follow select_row.
    tk_.bind(tree_, "<<TreeviewSelect>>",
             keep(app_command([](MainCommands& a) { a._update_action_buttons(); })));
    // Both spellings of each key are bound because Shift or Caps Lock turns the key's name into
    // the capital letter. The bindings belong to the table alone, so Ctrl+C in the log panel still
    // copies the selected log text.
    tk::Command& copy = keep(app_command([](MainCommands& a) { a.copy_selected_port(); }));
    tk::Command& paste = keep(app_command([](MainCommands& a) { a.paste_copied_port(); }));
    tk_.bind(tree_, "<Control-c>", copy);
    tk_.bind(tree_, "<Control-C>", copy);
    tk_.bind(tree_, "<Control-v>", paste);
    tk_.bind(tree_, "<Control-V>", paste);
}

// Makes a button for the status bar. Unlike _toolbar_button it leaves placing, the tooltip and the
// owning of the command to the caller and registers no key, so set_action_enabled does not reach
// these buttons.
std::string MainWindow::status_button(const std::string& path, const std::string& text,
                                      const std::string& icon, tk::Command& command,
                                      const std::string& style) {
    tk_.call({"ttk::button", path, "-text", text, "-image", toolbar_icons_.icon(icon).name(),
              "-compound", "left", "-command", command.name(), "-style",
              tk::style_name(style, "TButton"), "-padding", Obj::list({9, 6, 9, 6})});
    return path;
}

// Row 0 of the bottom frame holds the status bar and row 1 is left for the log panel. The panel is
// built in full here but not placed, so lines can be appended while it is hidden; place_log_panel
// shows it.
void MainWindow::build_bottom(const std::string& root) {
    const tk::Palette& palette = tk::light_palette();
    bottom_ = root + ".bottom";
    tk_.call({"ttk::frame", bottom_});
    tk_.call({"grid", bottom_, "-row", 3, "-column", 0, "-columnspan", 2, "-sticky", "ew", "-pady",
              pad(8, 0)});
    tk_.call({"grid", "columnconfigure", bottom_, 0, "-weight", 1});

    status_var_ = std::make_unique<tk::Variable>(tk_, "Готово");
    status_bar_ = bottom_ + ".status";
    tk_.call({"ttk::frame", status_bar_, "-padding", Obj::list({10, 8, 10, 8}), "-style",
              tk::style_name("light", "TFrame")});
    tk_.call({"grid", status_bar_, "-row", 0, "-column", 0, "-sticky", "ew", "-pady", pad(0, 4)});
    tk_.call({"grid", "columnconfigure", status_bar_, 1, "-weight", 1});

    log_toggle_btn_ = status_button(
        status_bar_ + ".log", "Показать журнал", "log",
        keep(app_command([](MainCommands& a) { a.toggle_log_panel(); })), "info outline");
    tk_.call(
        {"grid", log_toggle_btn_, "-row", 0, "-column", 0, "-sticky", "w", "-padx", pad(0, 8)});
    tk_.call({"ttk::label", status_bar_ + ".text", "-textvariable", status_var_->name(), "-style",
              tk::style_name("secondary", "TLabel"), "-background", palette.light});
    tk_.call({"grid", status_bar_ + ".text", "-row", 0, "-column", 1, "-sticky", "w"});
    const std::string import_btn = status_button(
        status_bar_ + ".import", "Импорт", "import",
        keep(app_command([](MainCommands& a) { a.import_settings(); })), "secondary outline");
    tk_.call({"grid", import_btn, "-row", 0, "-column", 2, "-sticky", "e", "-padx", pad(8, 4)});
    ToolTip::attach(
        tk_, import_btn,
        "Импортировать таблицу Portolan из JSON-файла. Текущая таблица будет заменена.");
    const std::string export_btn = status_button(
        status_bar_ + ".export", "Экспорт", "export",
        keep(app_command([](MainCommands& a) { a.export_settings(); })), "secondary outline");
    tk_.call({"grid", export_btn, "-row", 0, "-column", 3, "-sticky", "e", "-padx", pad(0, 4)});
    ToolTip::attach(tk_, export_btn,
                    "Экспортировать текущую таблицу устройств и настройки в JSON-файл.");

    log_frame_ = bottom_ + ".log";
    tk_.call({"ttk::labelframe", log_frame_, "-text", "Журнал событий", "-padding", 8, "-style",
              tk::style_name("info", "TLabelframe")});
    tk_.call({"grid", "columnconfigure", log_frame_, 0, "-weight", 1});
    tk_.call({"grid", "rowconfigure", log_frame_, 0, "-weight", 1});
    log_text_ = log_frame_ + ".text";
    // The path is fixed before the scrollbar exists because the text widget and the bar name each
    // other in their options. Tk runs the scroll command later, when the text reports its view.
    const std::string log_scroll = log_frame_ + ".scroll";
    tk_.call({"text",
              log_text_,
              "-height",
              10,
              "-wrap",
              "word",
              "-font",
              tk::use_font(tk_, LOG_FONT),
              "-relief",
              "flat",
              "-borderwidth",
              0,
              "-padx",
              8,
              "-pady",
              8,
              "-background",
              palette.inputbg,
              "-foreground",
              palette.inputfg,
              "-insertbackground",
              palette.fg,
              "-selectbackground",
              palette.selectbg,
              "-selectforeground",
              palette.selectfg,
              "-yscrollcommand",
              Obj::list({log_scroll, "set"})});
    tk_.call({"ttk::scrollbar", log_scroll, "-orient", "vertical", "-command",
              Obj::list({log_text_, "yview"}), "-style",
              tk::style_name("info round", "Vertical.TScrollbar")});
    tk_.call({"grid", log_text_, "-row", 0, "-column", 0, "-sticky", "nsew"});
    tk_.call({"grid", log_scroll, "-row", 0, "-column", 1, "-sticky", "ns"});
}

// Clears the selection and the focused row when the click lands in the empty area below the rows.
// Headings and the borders between columns contain no row either, so they are told apart by
// region: sorting out a click on a heading or dragging a border leaves the selection alone.
void MainWindow::_tree_click_clear_empty(int x, int y) {
    if (!tk_.call({tree_, "identify", "row", x, y}).empty()) {
        return;
    }
    const std::string region = tk_.call({tree_, "identify", "region", x, y});
    if (region == "heading" || region == "separator") {
        return;
    }
    const Obj selected = tk_.call_obj({tree_, "selection"});
    if (!tk_.split_list(selected).empty()) {
        tk_.call({tree_, "selection", "remove", selected});
    }
    // The focus is a separate mark from the selection. Without this step focused() would go on
    // naming a row that no longer looks chosen.
    tk_.call({tree_, "focus", ""});
    // Called directly because clearing the focus raises no <<TreeviewSelect>>; with nothing
    // selected beforehand, the buttons would otherwise not hear of the change.
    if (auto app = app_.lock()) {
        app->run_guarded([&] { app->_update_action_buttons(); });
    }
}

void MainWindow::show_info(const std::string& title, const std::string& text) {
    tk::show_info(tk_, title, text, window_);
}

void MainWindow::show_warning(const std::string& title, const std::string& text) {
    tk::show_warning(tk_, title, text, window_);
}

void MainWindow::show_error(const std::string& title, const std::string& text) {
    tk::show_error(tk_, title, text, window_);
}

// Everything other than the answer "yes" counts as no.
bool MainWindow::ask_yes_no(const std::string& title, const std::string& text) {
    return tk::standard_dialog(tk_, {"tk_messageBox", "-icon", "question", "-type", "yesno",
                                     "-title", title, "-message", text, "-parent", window_}) ==
           "yes";
}

// Differs from ask_yes_no in the preselected button: pressing Enter at once answers no.
bool MainWindow::ask_yes_no_default_no(const std::string& title, const std::string& text) {
    return tk::standard_dialog(
               tk_, {"tk_messageBox", "-icon", "question", "-type", "yesno", "-default", "no",
                     "-title", title, "-message", text, "-parent", window_}) == "yes";
}

// The text is inserted exactly as given, so a caller who wants a finished line has to include the
// line feed. The view then follows to the end.
void MainWindow::log_panel_append(const std::string& text) {
    tk_.call({log_text_, "insert", "end", text});
    tk_.call({log_text_, "see", "end"});
}

void MainWindow::log_panel_drop_first_lines(std::size_t count) {
    tk_.call({log_text_, "delete", "1.0", std::to_string(count + 1) + ".0"});
}

std::size_t MainWindow::log_panel_line_count() const {
    // "end-1c" is where the panel's text ends, before the line feed Tk keeps after it: at the
    // start of a line when the last line ended in a line feed, within it when it did not.
    const std::string end = tk_.call({log_text_, "index", "end-1c"});
    unsigned long line = 0;
    unsigned long column = 0;
    if (std::sscanf(end.c_str(), "%lu.%lu", &line, &column) != 2 || line == 0) {
        return 0;
    }
    // Two finished lines end at "3.0" and give 3 - 1 = 2; with the second line unfinished the end
    // is, say, "2.5" and the answer is 2 again. An empty panel ends at "1.0" and gives 0.
    return column == 0 ? line - 1 : line;
}

// Brings the table in line with the given rows by comparing them with shown_rows_. If a and b are
// shown and b and c are given, b is compared, c is inserted and a, still bearing an older number,
// is deleted. New rows go to the end, and a row already shown keeps its place whatever its
// position in the argument.
void MainWindow::render_table(const std::vector<TableRow>& rows) {
    // Only what differs from the last rendering reaches Tk: every item call makes the table
    // redraw itself (and fitting a cell to its column measures it), while an idle table is
    // rendered several times a second.
    // The kept rows are updated in place and marked with this rendering's number: an idle
    // table copies and allocates nothing.
    const std::uint64_t rendering = ++rendering_;
    for (const TableRow& row : rows) {
        auto it = shown_rows_.find(row.id);
        if (it == shown_rows_.end()) {
            tk_.call({tree_, "insert", "", "end", "-id", row.id, "-values",
                      list_of(shown_cells(row.values)), "-tags",
                      Obj::list({row_tag_name(row.tag)})});
            // The full values are remembered, not the shortened texts, because later renderings
            // compare with what the caller passes.
            shown_rows_.emplace(row.id, ShownRow{row.values, row.tag, rendering});
            continue;
        }
        ShownRow& shown = it->second;
        // A second row under an id the table already holds cannot be shown; the first one wins.
        if (shown.rendering == rendering) {
            continue;
        }
        // Tk is called before the kept copy is updated, so if the call throws, the old copy
        // remains and the next rendering tries again.
        if (shown.values != row.values) {
            tk_.call({tree_, "item", row.id, "-values", list_of(shown_cells(row.values))});
            shown.values = row.values;
        }
        if (shown.tag != row.tag) {
            tk_.call({tree_, "item", row.id, "-tags", Obj::list({row_tag_name(row.tag)})});
            shown.tag = row.tag;
        }
        shown.rendering = rendering;
    }
    // The ids are collected first because erasing from the map inside the loop over it would
    // invalidate the iterator. Tk then gets them all in one delete call.
    std::vector<std::string> gone;
    for (const auto& [id, shown] : shown_rows_) {
        if (shown.rendering != rendering) {
            gone.push_back(id);
        }
    }
    if (!gone.empty()) {
        tk_.call({tree_, "delete", list_of(gone)});
        for (const std::string& id : gone) {
            shown_rows_.erase(id);
        }
    }
}

// Shortens each cell to the text room of its column. Width 0, used for the stretching column and
// for cells beyond the known columns, leaves the text whole, as does a call made before
// build_table has created the fitter.
std::vector<std::string> MainWindow::shown_cells(const std::vector<std::string>& values) {
    if (!cell_fitter_) {
        return values;
    }
    std::vector<std::string> shown;
    shown.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int width = i < column_text_widths_.size() ? column_text_widths_[i] : 0;
        shown.push_back(width > 0 ? cell_fitter_->fit(values[i], width) : values[i]);
    }
    return shown;
}

// Passes a button's state to Tk when it differs from the last one set; an unknown key is ignored.
// The first call for a key goes through whatever its value, because nothing was recorded. After
// that, false following false returns early, and true following false sets the button to normal.
void MainWindow::set_action_enabled(const std::string& key, bool enabled) {
    auto it = action_buttons_.find(key);
    if (it == action_buttons_.end()) {
        return;
    }
    auto [state, added] = action_enabled_.try_emplace(key, enabled);
    if (!added && state->second == enabled) {
        return;
    }
    tk_.call({it->second, "configure", "-state", enabled ? "normal" : "disabled"});
    state->second = enabled;
}

// Returns the ids given to render_table, since rows are inserted with them as item names; the list
// is empty when nothing is selected.
std::vector<std::string> MainWindow::selection() const {
    return tk_.split_list(tk_.call_obj({tree_, "selection"}));
}

// Empty when no row has the focus, as after a click in the empty area.
std::string MainWindow::focused() const {
    return tk_.call({tree_, "focus"});
}

// The order of the conditions matters: the -zoomed attribute is asked for on X11 alone, because Tk
// on other systems may reject it with an error.
bool MainWindow::is_zoomed() {
    if (tk_.call({"wm", "state", window_}) == "zoomed") {
        return true;
    }
    // On X11 the window manager's maximised state is an attribute, not a state.
    return tk_.call({"tk", "windowingsystem"}) == "x11" &&
           tk_.call({"wm", "attributes", window_, "-zoomed"}) == "1";
}

MainWindow::Placement MainWindow::placement() {
    // Not "wm geometry": for a window the window manager placed itself it says +0+0, and the
    // window would jump to the screen's corner.
    const tk::ScreenPoint corner = tk::frame_corner(tk_, window_);
    return Placement{corner.x, corner.y};
}

// Blocks until the dialog closes while the event loop keeps running, so timers can render the
// table meanwhile. A caller should look its row up again afterwards instead of relying on what it
// read before.
std::optional<PortSettings> MainWindow::ask_port_dialog(const std::string& title,
                                                        const PortConfig& port,
                                                        const PortDialogComState& com_state) {
    return PortDialog::ask(tk_, window_, title, port, com_state);
}

// A failure to read the clipboard is treated as having no text; the caller cannot tell the two
// apart. The size limit is handed to the reader.
std::optional<std::string> MainWindow::clipboard_text() {
    try {
        return tk::clipboard_text(tk_, window_, CLIPBOARD_TEXT_MAX_BYTES);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Append adds to what the clipboard holds, so the clear has to come first. The "--" ends the
// options, which keeps a text starting with a dash from being read as one.
void MainWindow::set_clipboard_text(const std::string& text) {
    tk_.call({"clipboard", "clear", "-displayof", window_});
    tk_.call({"clipboard", "append", "-displayof", window_, "--", text});
}

namespace {

// Tk expects one entry per type, made of a label and a list of patterns. The label "JSON" with the
// pattern "*.json" becomes such a pair, with the pattern in a list of its own.
Obj file_types_obj(const MainView::FileTypes& file_types) {
    std::vector<Obj> items;
    for (const auto& [label, pattern] : file_types) {
        items.push_back(Obj::list({label, Obj::list({pattern})}));
    }
    return Obj::list(items);
}

// Tk's file dialogs return an empty string when the user cancels; here that becomes no value.
std::optional<std::string> chosen(std::string path) {
    return path.empty() ? std::nullopt : std::optional<std::string>(std::move(path));
}

}  // namespace

std::optional<std::string> MainWindow::ask_save_path(const std::string& title,
                                                     const std::string& default_extension,
                                                     const FileTypes& file_types) {
    return chosen(tk::standard_dialog(
        tk_, {"tk_getSaveFile", "-parent", window_, "-title", title, "-defaultextension",
              default_extension, "-filetypes", file_types_obj(file_types)}));
}

std::optional<std::string> MainWindow::ask_open_path(const std::string& title,
                                                     const FileTypes& file_types) {
    return chosen(tk::standard_dialog(tk_, {"tk_getOpenFile", "-parent", window_, "-title", title,
                                            "-filetypes", file_types_obj(file_types)}));
}

// Replaces the whole selection with this one row. The id has to be in the table already, so a new
// row must be rendered first; Tk reports an unknown item as an error.
void MainWindow::select_row(const std::string& id) {
    tk_.call({tree_, "selection", "set", Obj::list({id})});
    // A new row comes last, below the rows in view when the table is long.
    tk_.call({tree_, "see", id});
}

// Moves the focus mark and leaves the selection as it is, so choosing a row completely takes
// select_row as well.
void MainWindow::focus_row(const std::string& id) {
    tk_.call({tree_, "focus", id});
}

void MainWindow::set_badges(const std::string& total, const std::string& online,
                            const std::string& offline) {
    // Each write makes its label lay itself out again, also for an unchanged text.
    set_if_changed(*total_badge_var_, total);
    set_if_changed(*online_badge_var_, online);
    set_if_changed(*offline_badge_var_, offline);
}

void MainWindow::set_status_text(const std::string& text) {
    set_if_changed(*status_var_, text);
}

// Remembers the last text under the variable's Tk name and skips equal writes. The starting texts
// from build_ui are not recorded, so the first write goes through. The comparison holds as long as
// these variables are written through this method alone.
void MainWindow::set_if_changed(tk::Variable& var, const std::string& text) {
    auto [last, added] = shown_texts_.try_emplace(var.name(), text);
    if (added || last->second != text) {
        var.set(text);
        last->second = text;
    }
}

// Hiding takes the panel out of the grid without destroying it, so its text stays and
// log_panel_append goes on working.
void MainWindow::place_log_panel(bool shown) {
    if (shown) {
        tk_.call({"grid", log_frame_, "-row", 1, "-column", 0, "-sticky", "nsew"});
    } else {
        tk_.call({"grid", "remove", log_frame_});
    }
}

void MainWindow::set_log_toggle_text(const std::string& text) {
    tk_.call({log_toggle_btn_, "configure", "-text", text});
}

// Collects the sizes and positions needed to fit the window around the log panel. There is no
// result when the state cannot be read from Tk, and for a maximised window just the zoomed flag is
// filled in, so the caller has to test it before using any measure. A window_state_reader, when
// set, replaces the query to Tk.
std::optional<WindowMetrics> MainWindow::window_metrics() {
    WindowMetrics m;
    try {
        m.zoomed = window_state_reader ? window_state_reader() == "zoomed" : is_zoomed();
    } catch (const tk::TclError&) {
        return std::nullopt;
    }
    if (m.zoomed) {
        return m;
    }
    // Tk postpones layout to idle time, so without this the sizes read below could be those from
    // before the latest change.
    tk_.update_idletasks();
    m.width = tk_.call_int({"winfo", "width", window_});
    m.requested_width = tk_.call_int({"winfo", "reqwidth", window_});
    m.height = tk_.call_int({"winfo", "height", window_});
    const std::vector<std::string> minimum =
        tk_.split_list(tk_.call_obj({"wm", "minsize", window_}));
    m.min_width = minimum.size() == 2 ? std::stoi(minimum[0]) : 0;
    m.min_height = minimum.size() == 2 ? std::stoi(minimum[1]) : 0;
    m.screen_height = tk_.call_int({"winfo", "screenheight", window_});
    m.screen_width = tk_.call_int({"winfo", "screenwidth", window_});
    // The frame's corner, which is what a geometry's "+x+y" places; the inner area's corner
    // (winfo rootx/rooty) lies below the title bar and would move the window down by its height.
    // The frame's height tells how far below the inner area the frame's lower edge lies.
    const tk::ScreenBox frame = tk::frame_box(tk_, window_);
    m.root_x = frame.x;
    m.root_y = frame.y;
    m.frame_height = frame.height;
    m.frame_width = frame.width;
    tk_.update_idletasks();
    // This is the height the panel asks for, not the one it has, so it can be used to make room
    // before the panel is placed.
    m.panel_requested_height = tk_.call_int({"winfo", "reqheight", log_frame_});
    return m;
}

void MainWindow::set_window_geometry(const std::string& geometry) {
    tk_.call({"wm", "geometry", window_, geometry});
}

CloseChoice MainWindow::ask_close_action() {
    // The namespace is spelled out because the member of the same name hides the free function;
    // show_about does the same.
    return portolan::ask_close_action(
        tk_, window_, [this](const std::string& name) { return toolbar_icons_.icon(name).name(); });
}

// The handle belongs to the caller and may outlive the window, so the callback for an unavailable
// tray holds a weak reference and does nothing once the window has gone.
std::unique_ptr<TrayHandle> MainWindow::make_tray_icon(const std::string& tooltip,
                                                       std::function<void()> restore_cb,
                                                       std::function<void()> exit_cb) {
    std::weak_ptr<MainWindow> weak = weak_from_this();
    return std::make_unique<TrayIconHandle>(tooltip, std::move(restore_cb), std::move(exit_cb),
                                            app_icon_png_path(), [weak] {
                                                if (auto self = weak.lock()) {
                                                    self->tell_tray_unavailable();
                                                }
                                            });
}

void MainWindow::tell_tray_unavailable() {
    // The log line alone sits in a panel that is closed by default; the box comes once per run,
    // so a user who keeps pressing the button is not stopped by it every time.
    if (told_tray_unavailable_ || !tk_.exists(window_)) {
        return;
    }
    // Set before the box opens, because events go on being handled while it is up and another
    // press of the button would otherwise open a second one.
    told_tray_unavailable_ = true;
    tk::show_info(tk_, APP_NAME,
                  "Системный трей недоступен, поэтому окно остаётся на экране.\n\n"
                  "Запущенные COM-мосты продолжают работать.",
                  window_);
}

void MainWindow::show_about() {
    portolan::show_about(tk_, window_);
}

// Gives an empty string for an unknown key, which includes the buttons made without one.
std::string MainWindow::action_button(const std::string& key) const {
    auto it = action_buttons_.find(key);
    return it == action_buttons_.end() ? std::string() : it->second;
}

// This getter and the three below read the Tk variable itself, not the remembered text. The
// variables are created in build_ui, so none of the four may be called earlier.
std::string MainWindow::total_badge() const {
    return total_badge_var_->get();
}

std::string MainWindow::online_badge() const {
    return online_badge_var_->get();
}

std::string MainWindow::offline_badge() const {
    return offline_badge_var_->get();
}

std::string MainWindow::status_text() const {
    return status_var_->get();
}

}  // namespace portolan
