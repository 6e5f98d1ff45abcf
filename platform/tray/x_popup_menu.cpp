#include "platform/tray/x_popup_menu.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>

namespace portolan::platform {
namespace {

constexpr int kPadX = 24;
constexpr int kItemPadY = 5;
constexpr int kSeparatorHeight = 9;
constexpr int kMinWidth = 140;
// The colours of the windows' own menus (the COM chooser's), so the tray reads as the same program.
constexpr std::uint32_t kBackground = 0xffffff;
constexpr std::uint32_t kBorder = 0xced4da;
constexpr std::uint32_t kText = 0x212529;
constexpr std::uint32_t kHighlight = 0x0d6efd;
constexpr std::uint32_t kHighlightText = 0xffffff;
constexpr std::uint32_t kSeparator = 0xdee2e6;

class PopupMenu {
  public:
    PopupMenu(XDisplay& display, const XFontText& font, const std::vector<TrayMenuEntry>& entries)
        : display_(display),
          font_(font),
          entries_(entries),
          background_(display.pixel(kBackground)),
          highlight_(display.pixel(kHighlight)),
          separator_(display.pixel(kSeparator)) {
        layout();
        create();
    }

    ~PopupMenu() {
        Display* dpy = display_.get();
        XUngrabPointer(dpy, CurrentTime);
        XUngrabKeyboard(dpy, CurrentTime);
        XFreeGC(dpy, gc_);
        XDestroyWindow(dpy, window_);
        XFlush(dpy);
    }

    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    int run(const WakeSignal& stop, const std::function<void(XEvent&)>& other) {
        if (!map_and_grab(stop, other)) {
            return 0;
        }
        for (;;) {
            if (display_.wait(stop, std::nullopt) == XDisplay::Wake::stopped) {
                return 0;
            }
            while (XPending(display_.get()) > 0) {
                XEvent event;
                XNextEvent(display_.get(), &event);
                if (const auto outcome = handle(event, other)) {
                    return *outcome;
                }
            }
        }
    }

  private:
    int item_height() const { return font_.ascent() + font_.descent() + 2 * kItemPadY; }

    void layout() {
        int y = 0;
        width_ = kMinWidth;
        for (const auto& entry : entries_) {
            tops_.push_back(y);
            y += entry.command == 0 ? kSeparatorHeight : item_height();
            width_ = std::max(width_, font_.width(entry.text) + 2 * kPadX);
        }
        tops_.push_back(y);
        height_ = std::max(y, 1);
    }

    void create() {
        Display* dpy = display_.get();
        const XPoint at = display_.pointer().value_or(XPoint{0, 0});
        int x = at.x;
        int y = at.y;
        const int screen_w = DisplayWidth(dpy, display_.screen());
        const int screen_h = DisplayHeight(dpy, display_.screen());
        x = std::max(0, std::min(x, screen_w - width_ - 2));
        y = std::max(0, std::min(y, screen_h - height_ - 2));

        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.save_under = True;
        attrs.background_pixel = background_;
        attrs.border_pixel = display_.pixel(kBorder);
        attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                           LeaveWindowMask | KeyPressMask | StructureNotifyMask;
        window_ = XCreateWindow(
            dpy, display_.root(), x, y, static_cast<unsigned>(width_),
            static_cast<unsigned>(height_), 1, CopyFromParent, InputOutput, CopyFromParent,
            CWOverrideRedirect | CWSaveUnder | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
        display_.mark_popup(window_, "_NET_WM_WINDOW_TYPE_POPUP_MENU");
        gc_ = XCreateGC(dpy, window_, 0, nullptr);
    }

    // The pointer can only be grabbed on a viewable window; another client may hold a grab for
    // a moment (a panel finishing its own click), so the grab is retried briefly.
    bool map_and_grab(const WakeSignal& stop, const std::function<void(XEvent&)>& other) {
        Display* dpy = display_.get();
        XMapRaised(dpy, window_);
        const auto deadline = XDisplay::Clock::now() + std::chrono::seconds(2);
        bool mapped = false;
        for (;;) {
            if (mapped) {
                const int status = XGrabPointer(
                    dpy, window_, True,
                    ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask,
                    GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
                if (status == GrabSuccess) {
                    XGrabKeyboard(dpy, window_, True, GrabModeAsync, GrabModeAsync, CurrentTime);
                    return true;
                }
            }
            const auto pause =
                mapped ? XDisplay::Clock::now() + std::chrono::milliseconds(25) : deadline;
            const auto wake = display_.wait(stop, std::min(pause, deadline));
            if (wake == XDisplay::Wake::stopped ||
                (wake == XDisplay::Wake::timeout && XDisplay::Clock::now() >= deadline)) {
                return false;
            }
            while (XPending(dpy) > 0) {
                XEvent event;
                XNextEvent(dpy, &event);
                if (event.xany.window == window_) {
                    mapped = mapped || event.type == MapNotify;
                    if (event.type == Expose) {
                        draw();
                    }
                } else if (event.type != ButtonPress && event.type != ButtonRelease) {
                    other(event);
                }
            }
        }
    }

    int entry_at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) {
            return -1;
        }
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (y >= tops_[i] && y < tops_[i + 1]) {
                return entries_[i].command != 0 ? static_cast<int>(i) : -1;
            }
        }
        return -1;
    }

    void set_highlight(int index) {
        if (index != highlighted_) {
            highlighted_ = index;
            draw();
        }
    }

    void move_highlight(int step) {
        const int n = static_cast<int>(entries_.size());
        int index = highlighted_;
        for (int tries = 0; tries < n; ++tries) {
            index = index < 0 ? (step > 0 ? 0 : n - 1) : (index + step + n) % n;
            if (entries_[index].command != 0) {
                set_highlight(index);
                return;
            }
        }
    }

    int chosen() const { return highlighted_ >= 0 ? entries_[highlighted_].command : 0; }

    // The menu's answer to one event: a command, 0 for dismissed, or nothing to go on.
    std::optional<int> handle(XEvent& event, const std::function<void(XEvent&)>& other) {
        if (event.xany.window != window_) {
            if (event.type == ButtonPress) {
                return 0;
            }
            if (event.type != ButtonRelease && event.type != MotionNotify) {
                other(event);
            }
            return std::nullopt;
        }
        switch (event.type) {
            case Expose:
                if (event.xexpose.count == 0) {
                    draw();
                }
                break;
            case MotionNotify:
                set_highlight(entry_at(event.xmotion.x, event.xmotion.y));
                break;
            case LeaveNotify:
                set_highlight(-1);
                break;
            case ButtonPress:
                if (event.xbutton.x < 0 || event.xbutton.y < 0 || event.xbutton.x >= width_ ||
                    event.xbutton.y >= height_) {
                    return 0;
                }
                set_highlight(entry_at(event.xbutton.x, event.xbutton.y));
                break;
            case ButtonRelease: {
                const int index = entry_at(event.xbutton.x, event.xbutton.y);
                if (index >= 0) {
                    return entries_[index].command;
                }
                break;
            }
            case KeyPress: {
                const KeySym key = XLookupKeysym(&event.xkey, 0);
                if (key == XK_Escape) {
                    return 0;
                }
                if (key == XK_Up || key == XK_Down) {
                    move_highlight(key == XK_Down ? 1 : -1);
                } else if ((key == XK_Return || key == XK_KP_Enter || key == XK_space) &&
                           chosen() != 0) {
                    return chosen();
                }
                break;
            }
            default:
                break;
        }
        return std::nullopt;
    }

    void draw() {
        Display* dpy = display_.get();
        XSetForeground(dpy, gc_, background_);
        XFillRectangle(dpy, window_, gc_, 0, 0, static_cast<unsigned>(width_),
                       static_cast<unsigned>(height_));
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const int top = tops_[i];
            if (entries_[i].command == 0) {
                XSetForeground(dpy, gc_, separator_);
                const int mid = top + kSeparatorHeight / 2;
                XDrawLine(dpy, window_, gc_, 4, mid, width_ - 5, mid);
                continue;
            }
            const bool lit = static_cast<int>(i) == highlighted_;
            if (lit) {
                XSetForeground(dpy, gc_, highlight_);
                XFillRectangle(dpy, window_, gc_, 0, top, static_cast<unsigned>(width_),
                               static_cast<unsigned>(item_height()));
            }
            font_.draw(window_, lit ? kHighlightText : kText, lit ? kHighlight : kBackground, kPadX,
                       top + kItemPadY + font_.ascent(), entries_[i].text);
        }
        XFlush(dpy);
    }

    XDisplay& display_;
    const XFontText& font_;
    const std::vector<TrayMenuEntry>& entries_;
    unsigned long background_;
    unsigned long highlight_;
    unsigned long separator_;
    std::vector<int> tops_;
    int width_ = 0;
    int height_ = 0;
    int highlighted_ = -1;
    Window window_ = None;
    GC gc_ = nullptr;
};

}  // namespace

int run_popup_menu(XDisplay& display, const XFontText& font,
                   const std::vector<TrayMenuEntry>& entries, const WakeSignal& stop,
                   const std::function<void(XEvent&)>& other) {
    if (entries.empty()) {
        return 0;
    }
    PopupMenu menu(display, font, entries);
    return menu.run(stop, other);
}

}  // namespace portolan::platform
