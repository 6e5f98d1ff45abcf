#include "ui/widgets/com_port_menu.h"

#include <algorithm>

#include "app/com_names.h"
#include "app/constants.h"
#include "core/values.h"
#include "ui/tk/dialogs.h"
#include "ui/tk/lifetime.h"
#include "ui/tk/text_fit.h"
#include "ui/tk/theme.h"
#include "ui/widgets/com_label_fit.h"
#include "ui/widgets/menu_columns.h"

namespace portolan {

namespace {

constexpr char kManualEntry[] = "Ввести COM вручную...";
constexpr char kManualSuffix[] = " - ручной ввод";
constexpr char kManualPrompt[] = "Введите номер COM-порта для внешней программы, например COM30.";
constexpr char kManualWarning[] = "COM-порт надо указать в виде COM30.";

// A menu entry's text takes at most this share of the screen's width: the names of other rows and
// the ports' descriptions come from outside and may be of any length, and a menu wider than the
// screen is pushed against its edge, away from the chooser.
constexpr int kMenuTextScreenPercent = 60;

bool has_label(const ComMenuOption& option) {
    return option.label && !option.label->empty();
}

}  // namespace

ComPortMenu::ComPortMenu(tk::Interp& tk, tk::Variable& variable, std::string frame)
    : tk_(tk),
      variable_(variable),
      display_var_(tk, ""),
      shown_var_(tk, ""),
      frame_(std::move(frame)),
      display_entry_(frame_ + ".display"),
      drop_button_(frame_ + ".drop"),
      menu_(frame_ + ".menu") {}

std::shared_ptr<ComPortMenu> ComPortMenu::create(tk::Interp& tk, const std::string& parent,
                                                 tk::Variable& variable, int width) {
    auto self = std::make_shared<ComPortMenu>(tk, variable, tk.new_path(parent, "comchooser"));
    ComPortMenu& c = *self;
    tk.call({"ttk::frame", c.frame_});
    tk::tie_to_window(tk, c.frame_, self);
    c.post_cmd_ = tk::weak_command(tk, self, &ComPortMenu::_post_menu);
    c.click_cmd_ = tk::weak_command(tk, self, &ComPortMenu::_post_menu_event);
    c.manual_cmd_ = tk::weak_command(tk, self, &ComPortMenu::_manual_input);
    c.fit_cmd_ = tk::weak_command(tk, self, &ComPortMenu::_fit_shown);
    c.width_chars_ = width;

    tk.call({"grid", "columnconfigure", c.frame_, 0, "-weight", 1});
    tk.call({"ttk::entry", c.display_entry_, "-textvariable", c.shown_var_.name(), "-width", width,
             "-state", "readonly", "-style", tk::style_name("primary", "TEntry")});
    // Little vertical padding: the button is no taller than the field (and the comboboxes
    // beside it), so the row keeps the height of an entry.
    tk.call({"ttk::button", c.drop_button_, "-text", "▼", "-width", 3, "-takefocus", 0, "-command",
             c.post_cmd_.name(), "-style", tk::style_name("secondary outline", "TButton"),
             "-padding", tk::Obj::list({4, 0})});
    // No border around the highlighted entry: it adds to every row's height, and with many pairs
    // the menu stands in columns, which fewer rows make more and narrower, their entries' notes
    // cut shorter.
    tk.call({"menu", c.menu_, "-tearoff", 0, "-background", "#ffffff", "-foreground", "#212529",
             "-activebackground", "#0d6efd", "-activeforeground", "#ffffff", "-borderwidth", 1,
             "-activeborderwidth", 0, "-relief", "solid"});
    // Both stretch to the row's height, so the field and its button line up top and bottom.
    tk.call({"grid", c.display_entry_, "-row", 0, "-column", 0, "-sticky", "nsew"});
    tk.call({"grid", c.drop_button_, "-row", 0, "-column", 1, "-sticky", "ns"});
    // The click opens the menu and ends there: no caret, no selection, no focus change.
    tk.bind(c.display_entry_, "<Button-1>", c.click_cmd_, {}, false, true);
    tk.bind(c.display_entry_, "<Configure>", c.fit_cmd_);
    std::weak_ptr<ComPortMenu> weak = self;
    c.display_trace_ = c.display_var_.trace_write([weak] {
        if (const auto chooser = weak.lock()) {
            chooser->_fit_shown();
        }
    });
    c.trace_ = variable.trace_write([weak] {
        if (const auto chooser = weak.lock()) {
            chooser->_sync_display();
        }
    });
    return self;
}

void ComPortMenu::set_options(std::vector<ComMenuOption> options) {
    options_ = std::move(options);
    tk_.call({menu_, "delete", 0, "end"});
    const tk::Obj font = tk_.call_obj({menu_, "cget", "-font"});
    const int text_width =
        tk_.call_int({"winfo", "screenwidth", menu_}) * kMenuTextScreenPercent / 100;
    std::vector<tk::Command> commands;
    commands.reserve(options_.size());
    for (std::size_t i = 0; i < options_.size(); ++i) {
        const ComMenuOption& option = options_[i];
        // The entry still chooses the option's COM name, whatever is cut of its text.
        const std::string label = fit_com_label(tk_, font, option, text_width);
        commands.push_back(tk::weak_command(
            tk_, shared_from_this(),
            [value = option.value](ComPortMenu& self) { self.variable_.set(value); }));
        tk_.call({menu_, "add", "command", "-label", label, "-state",
                  option.enabled ? "normal" : "disabled", "-command", commands.back().name()});
        if (!option.enabled) {
            try {
                tk_.call({menu_, "entryconfigure", static_cast<int>(i), "-foreground", "#888888"});
            } catch (const tk::TclError&) {
                // Only the grey colour is lost; the entry stays disabled.
            }
        }
    }
    entry_cmds_ = std::move(commands);
    tk_.call({menu_, "add", "separator"});
    tk_.call({menu_, "add", "command", "-label", kManualEntry, "-command", manual_cmd_.name()});
    // With many pairs on the machine the list is taller than the screen.
    fit_menu_on_screen(tk_, menu_, options_.size(), [this, &font](std::size_t i, int width) {
        return fit_com_label(tk_, font, options_[i], width);
    });
    _sync_display();
}

std::string ComPortMenu::_post_menu_event() {
    _post_menu();
    return "break";
}

void ComPortMenu::_post_menu() {
    const int x = tk_.call_int({"winfo", "rootx", frame_});
    const int y =
        tk_.call_int({"winfo", "rooty", frame_}) + tk_.call_int({"winfo", "height", frame_});
    tk_.call({"tk_popup", menu_, x, y});
}

void ComPortMenu::_manual_input() {
    const std::string current = normalized_com_text(variable_.get());
    const std::string owner = tk_.call({"winfo", "toplevel", frame_});
    const std::optional<std::string> answer =
        tk::ask_string(tk_, APP_NAME, kManualPrompt, current, owner);
    // The query ran the event loop: the chooser (and with it the variable's owner) may be gone.
    if (!answer || !tk_.exists(frame_)) {
        return;
    }
    const std::optional<std::int64_t> number = parse_com_number(Json(normalized_com_text(*answer)));
    if (!number) {
        tk::show_warning(tk_, APP_NAME, kManualWarning, owner);
        return;
    }
    variable_.set(format_com_number(*number));
}

void ComPortMenu::_fit_shown() {
    const std::string label = display_var_.get();
    if (!tk_.exists(display_entry_)) {
        shown_var_.set(label);
        return;
    }
    // The text area of a themed entry is its width in "0" characters; a field stretched wider
    // than it asked for has that much more room.
    const tk::Obj font = tk_.call_obj({display_entry_, "cget", "-font"});
    const int text_width = width_chars_ * tk_.call_int({"font", "measure", font, "0"}) +
                           std::max(0, tk_.call_int({"winfo", "width", display_entry_}) -
                                           tk_.call_int({"winfo", "reqwidth", display_entry_}));
    shown_var_.set(tk::fit_text(tk_, font, label, text_width));
}

void ComPortMenu::_sync_display() {
    const std::string v = normalized_com_text(variable_.get());
    for (const ComMenuOption& option : options_) {
        if (upper(option.value) == v) {
            display_var_.set(has_label(option) ? *option.label : v);
            return;
        }
    }
    display_var_.set(v.empty() ? std::string() : v + kManualSuffix);
}

}  // namespace portolan
