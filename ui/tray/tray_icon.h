// The notification-area icon that stands in for a hidden window.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace portolan {
namespace platform {
class XTrayIcon;
struct IconImage;
enum class TrayInput;
}  // namespace platform

// Command ids of the icon's popup menu entries.
inline constexpr int TRAY_CMD_RESTORE = 1001;  // "Открыть окно"
inline constexpr int TRAY_CMD_EXIT = 1002;     // "Закрыть программу"

// One icon in the system tray with its own thread, "portolan_tray", and its own X connection.
// A double click on the icon, or the menu entry "Открыть окно", calls restore_cb; the menu entry
// "Закрыть программу" calls exit_cb. When the system tray goes away and none takes the icon
// back within a few seconds, restore_cb is called too, so a hidden window is never left beyond
// reach. Both run on the tray thread, so an owner's callbacks only
// post to its queue. The object is used from one thread (the owner's); several objects may
// exist one after the other.
class TrayIcon {
  public:
    using Callback = std::function<void()>;

    // Keeps the first 127 characters of `tooltip` and loads the icon from `icon_path` (a PNG);
    // when that file cannot be read, a generic application icon is shown instead. Starts nothing.
    TrayIcon(const std::string& tooltip, Callback restore_cb, Callback exit_cb,
             const std::filesystem::path& icon_path);
    ~TrayIcon();  // stop()
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Starts the tray thread unless it runs already, and waits until the icon is really shown.
    // True when it is. False when it cannot be (no display, no system tray running, the tray
    // did not take the icon within about two seconds); nothing is left behind then: no thread,
    // no window. An owner hides its window only on true.
    bool start();

    // Removes the icon and ends the tray thread, waiting for it at most 2.0 s (not at all when
    // called on the tray thread itself). Works at any moment of the thread's life, also before
    // it has made its window; no callback starts once stop has begun. May be called again.
    void stop();

    const std::string& tooltip() const noexcept { return tooltip_; }

  private:
    struct Shared;  // what the tray thread owns together with this object

    static void _message_loop(std::shared_ptr<Shared> shared);
    static void _window_proc(Shared& shared, platform::XTrayIcon& icon, platform::TrayInput input);
    static int _show_menu(Shared& shared, platform::XTrayIcon& icon);

    std::string tooltip_;
    Callback restore_cb_;
    Callback exit_cb_;
    std::shared_ptr<const platform::IconImage> icon_;
    std::thread thread_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace portolan
