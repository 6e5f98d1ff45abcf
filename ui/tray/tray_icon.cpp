#include "ui/tray/tray_icon.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "platform/tray/icon_image.h"
#include "platform/tray/wake_signal.h"
#include "platform/tray/x_tray_icon.h"

namespace portolan {
namespace {

constexpr std::size_t kTooltipCharacters = 127;
// How long the tray may take to embed the icon, and how long start waits for the whole thread
// to get there (opening the connection included).
constexpr auto kDockTimeout = std::chrono::milliseconds(2000);
constexpr auto kStartWait = std::chrono::milliseconds(3000);
constexpr auto kStopWait = std::chrono::milliseconds(2000);

// The first `count` characters of UTF-8 text (a character is a lead byte and its continuations).
std::string first_characters(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80 && seen++ == count) {
            return text.substr(0, i);
        }
    }
    return text;
}

void report(const std::string& line) {
    std::fprintf(stderr, "portolan_tray: %s\n", line.c_str());
}

}  // namespace

struct TrayIcon::Shared {
    Shared(std::string tooltip_in, Callback restore_in, Callback exit_in,
           std::shared_ptr<const platform::IconImage> icon_in)
        : tooltip(std::move(tooltip_in)),
          restore_cb(std::move(restore_in)),
          exit_cb(std::move(exit_in)),
          icon(std::move(icon_in)) {}

    const std::string tooltip;
    const Callback restore_cb;
    const Callback exit_cb;
    const std::shared_ptr<const platform::IconImage> icon;
    // Raised by stop; the tray thread leaves every wait of its own when it is.
    platform::WakeSignal stop;

    // The thread's progress: settled once the icon is shown or cannot be; ended last of all,
    // after the icon's window and connection are gone.
    void settle(bool shown_now) {
        std::lock_guard lock(mutex);
        if (!settled) {
            settled = true;
            shown = shown_now;
            changed.notify_all();
        }
    }
    void end() {
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }
    // Whether the icon was shown by the time the thread settled; false when it did not settle.
    bool wait_shown(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, limit, [this] { return settled; });
        return settled && shown;
    }
    bool wait_ended(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [this] { return ended; });
    }
    bool is_ended() {
        std::lock_guard lock(mutex);
        return ended;
    }
    bool is_shown() {
        std::lock_guard lock(mutex);
        return shown && !ended;
    }

    // Runs a callback unless stop has begun; a failure in it ends only this event's handling.
    void call(const Callback& callback) const {
        if (!stop.raised() && callback) {
            callback();
        }
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    bool settled = false;
    bool shown = false;
    bool ended = false;
};

TrayIcon::TrayIcon(const std::string& tooltip, Callback restore_cb, Callback exit_cb,
                   const std::filesystem::path& icon_path)
    : tooltip_(first_characters(tooltip, kTooltipCharacters)),
      restore_cb_(std::move(restore_cb)),
      exit_cb_(std::move(exit_cb)),
      icon_(std::make_shared<const platform::IconImage>(
          platform::load_png_icon(icon_path).value_or(platform::stock_app_icon()))) {}

TrayIcon::~TrayIcon() {
    stop();
}

bool TrayIcon::start() {
    if (shared_ && !shared_->is_ended()) {
        return shared_->is_shown();
    }
    if (thread_.joinable()) {
        thread_.join();  // a thread that ended by itself
    }
    try {
        shared_ = std::make_shared<Shared>(tooltip_, restore_cb_, exit_cb_, icon_);
        thread_ = std::thread(&TrayIcon::_message_loop, shared_);
    } catch (const std::exception& exc) {
        report(format_exception(exc));
        shared_.reset();
        return false;
    }
    if (shared_->wait_shown(kStartWait)) {
        return true;
    }
    stop();
    return false;
}

void TrayIcon::stop() {
    if (!shared_) {
        return;
    }
    shared_->stop.raise();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();  // ends on its own once the current event is handled
        } else if (shared_->wait_ended(kStopWait)) {
            thread_.join();
        } else {
            thread_.detach();  // it owns what it uses and ends when its wait returns
        }
    }
    shared_.reset();
}

void TrayIcon::_message_loop(std::shared_ptr<Shared> shared) {
    pthread_setname_np(pthread_self(), "portolan_tray");
    try {
        platform::XTrayIcon icon(*shared->icon, shared->tooltip);
        const bool shown = icon.dock(shared->stop, kDockTimeout);
        shared->settle(shown);
        if (shown) {
            while (const auto input = icon.next_input(shared->stop)) {
                _window_proc(*shared, icon, *input);
            }
        }
    } catch (const std::exception& exc) {
        report(format_exception(exc));
    } catch (...) {
        report("unknown failure");
    }
    shared->settle(false);
    shared->end();
}

void TrayIcon::_window_proc(Shared& shared, platform::XTrayIcon& icon, platform::TrayInput input) {
    try {
        switch (input) {
            case platform::TrayInput::double_click:
                shared.call(shared.restore_cb);
                break;
            case platform::TrayInput::tray_lost:
                // Without a tray the hidden window could never be reached again.
                report("the system tray went away; asking to show the window again");
                shared.call(shared.restore_cb);
                break;
            case platform::TrayInput::right_release:
                switch (_show_menu(shared, icon)) {
                    case TRAY_CMD_RESTORE:
                        shared.call(shared.restore_cb);
                        break;
                    case TRAY_CMD_EXIT:
                        shared.call(shared.exit_cb);
                        break;
                    default:
                        break;
                }
                break;
        }
    } catch (const std::exception& exc) {
        report(format_exception(exc));
    } catch (...) {
        report("unknown failure in a tray callback");
    }
}

int TrayIcon::_show_menu(Shared& shared, platform::XTrayIcon& icon) {
    static const std::vector<platform::TrayMenuEntry> entries = {
        {TRAY_CMD_RESTORE, "Открыть окно"},
        {0, {}},
        {TRAY_CMD_EXIT, "Закрыть программу"},
    };
    return icon.show_menu(entries, shared.stop);
}

}  // namespace portolan
