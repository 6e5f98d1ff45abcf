// The notification-area icon as an X client: docking into the system tray, drawing, clicks,
// tooltip and popup menu.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray/icon_image.h"
#include "platform/tray/wake_signal.h"
#include "platform/tray/x_display.h"
#include "platform/tray/x_font_text.h"
#include "platform/tray/x_popup_menu.h"

namespace portolan::platform {

// What happened to the icon. X reports single presses only, so a double click is made here: a
// second left press within the double-click time of the first. tray_lost: the system tray went
// away and none took the icon back within a few seconds, so nothing is left to click.
enum class TrayInput { double_click, right_release, tray_lost };

// One icon docked through the XEmbed system-tray protocol, on a display connection of its own.
// Everything runs on the thread that made the object; only the WakeSignal passed in comes from
// elsewhere. Destroying the object removes the icon and closes the connection.
class XTrayIcon {
  public:
    // Opens the connection; throws OSError when there is no display.
    XTrayIcon(IconImage icon, std::string tooltip);
    ~XTrayIcon();
    XTrayIcon(const XTrayIcon&) = delete;
    XTrayIcon& operator=(const XTrayIcon&) = delete;

    // Asks the system tray of the default screen to embed the icon and waits until it has.
    // False when no tray is running, the tray did not embed the icon within `timeout`, or `stop`
    // was raised.
    bool dock(const WakeSignal& stop, std::chrono::milliseconds timeout);

    // Waits for the next click on the icon (or the loss of the tray), redrawing, showing the
    // tooltip on hover and docking again into a tray that replaces a vanished one meanwhile.
    // Nothing once `stop` is raised.
    std::optional<TrayInput> next_input(const WakeSignal& stop);

    // The popup menu at the pointer (see run_popup_menu); the chosen command or 0.
    int show_menu(const std::vector<TrayMenuEntry>& entries, const WakeSignal& stop);

  private:
    bool find_manager();
    void create_window();
    void destroy_window();
    bool send_dock_request();
    void dock_again();
    std::optional<TrayInput> handle_event(XEvent& event);
    std::optional<TrayInput> handle_icon_event(XEvent& event);
    void draw();
    void show_tooltip();
    void hide_tooltip();
    void draw_tooltip();

    XDisplay display_;
    XFontText font_;
    IconImage icon_;
    IconImage scaled_;
    std::string tooltip_;

    Atom selection_ = None;
    Atom opcode_ = None;
    Atom manager_message_ = None;
    Atom xembed_ = None;
    Atom xembed_info_ = None;
    Atom tray_visual_ = None;

    Window manager_ = None;
    Window window_ = None;
    GC gc_ = nullptr;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    Colormap colormap_ = None;
    bool own_colormap_ = false;
    bool argb_ = false;
    bool docked_ = false;
    int width_ = 0;
    int height_ = 0;

    unsigned long double_click_ms_ = 400;
    bool have_press_ = false;
    Time last_press_ = 0;

    Window tip_ = None;
    std::optional<XDisplay::Clock::time_point> tip_due_;
    std::optional<XDisplay::Clock::time_point> lost_since_;
};

}  // namespace portolan::platform
