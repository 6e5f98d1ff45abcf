// What the single-port window's controller asks of its window: the widgets with their form
// variables, the COM lists, the advanced section, the action buttons and status line, the log
// panel, message boxes, the close question, the tray icon and the window operations. The program's
// Tk window implements it; tests use a recording fake. Every call is made on the UI thread.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/common/close_choice.h"
#include "control/common/event_log_writer.h"
#include "control/common/tray_handle.h"
#include "control/common/window_view.h"

namespace portolan::single {

enum class FieldKind { text, integer, flag };

struct FormField {
    const char* key;
    FieldKind kind;
};

// The 14 form variables in creation order (every configuration key but `last_running`).
inline constexpr std::array<FormField, 14> FORM_FIELDS = {{
    {"host", FieldKind::text},
    {"web_password", FieldKind::text},
    {"tcp_port", FieldKind::integer},
    {"idle_timeout_sec", FieldKind::integer},
    {"auto_start_bridge", FieldKind::flag},
    {"auto_configure_wt32", FieldKind::flag},
    {"disable_wt32_on_stop", FieldKind::flag},
    {"user_com", FieldKind::text},
    {"bridge_com", FieldKind::text},
    {"baud", FieldKind::integer},
    {"data_bits", FieldKind::integer},
    {"parity", FieldKind::text},
    {"stop_bits", FieldKind::integer},
    {"setupc_path", FieldKind::text},
}};

// A notification-area icon standing in for the hidden window.
using portolan::TrayHandle;

// The window operations come from WindowView.
class SinglePortView : public LogPanelView, public WindowView {
  public:
    virtual ~SinglePortView() = default;

    // Builds every widget and the 14 form variables (empty); the advanced section hidden.
    virtual void build_ui() = 0;

    // Form variables by key. set_field stores the text as it is (an integer field may then hold
    // text that does not read; the controller reads numbers from the text by its own rule).
    // get_flag throws the toolkit's conversion error for a value that is no boolean.
    virtual void set_field(const std::string& key, const std::string& text) = 0;
    virtual void set_flag(const std::string& key, bool value) = 0;
    virtual std::string get_text(const std::string& key) = 0;
    virtual bool get_flag(const std::string& key) = 0;

    // The drop-down values of both COM lists; their texts stay.
    virtual void set_com_choices(const std::vector<std::string>& ports) = 0;
    // Shows or hides the advanced section and names the toggle button accordingly.
    virtual void show_advanced(bool visible) = 0;
    // running: "Старт" disabled and "Стоп" enabled; otherwise the opposite.
    virtual void set_buttons(bool running) = 0;
    virtual void set_status_text(const std::string& text) = 0;
    // Appends text (ending in a line feed) to the log panel and scrolls to the end.
    void log_panel_append(const std::string& text) override = 0;

    virtual void show_warning(const std::string& title, const std::string& text) = 0;
    virtual void show_error(const std::string& title, const std::string& text) = 0;
    // The modal close question.
    virtual CloseChoice ask_close_action() = 0;
    // A new tray icon whose callbacks run on the icon's own thread.
    virtual std::unique_ptr<TrayHandle> make_tray(const std::string& tooltip,
                                                  std::function<void()> restore_cb,
                                                  std::function<void()> exit_cb) = 0;
};

}  // namespace portolan::single
