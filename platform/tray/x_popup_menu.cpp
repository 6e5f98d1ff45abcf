/*
 * Builds a menu window at the pointer, grabs the pointer and keyboard, then runs its own event
 * loop until an entry is chosen or the menu is dismissed. Sizes are worked out before the window
 * is created, and the window is mapped only once the pointer grab has succeeded and older queued
 * events are out of the way. Motion, presses and arrow keys all change one highlighted index,
 * which the drawing code reads. Events that are not the menu's go to a callback, so their owner
 * keeps working while this loop has the connection.
 */
#include "platform/tray/x_popup_menu.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>

namespace portolan::platform {
namespace {

// Space on each side of the text, so an entry is its text's width plus 48 wide.
constexpr int kPadX = 24;
constexpr int kItemPadY = 5;
constexpr int kSeparatorHeight = 9;
constexpr int kMinWidth = 140;
constexpr int kBorderWidth = 1;
// The colours of the windows' own menus (the COM chooser's), so the tray reads as the same program.
constexpr std::uint32_t kBackground = 0xffffff;
constexpr std::uint32_t kBorder = 0xced4da;
constexpr std::uint32_t kText = 0x212529;
constexpr std::uint32_t kHighlight = 0x0d6efd;
constexpr std::uint32_t kHighlightText = 0xffffff;
constexpr std::uint32_t kSeparator = 0xdee2e6;

// Lives for one showing of the menu: the constructor creates the window unmapped, run() shows it
// and the destructor releases everything. The entries and font are held by reference and must
// outlive it.
class PopupMenu {
  public:
    PopupMenu(XDisplay& display, const XFontText& font, const std::vector<TrayMenuEntry>& entries)
        : display_(display),
          font_(font),
          entries_(entries),
          background_(display.pixel(kBackground)),
          highlight_(display.pixel(kHighlight)),
          separator_(display.pixel(kSeparator)) {
        // The order matters: create() needs the width and height that layout() computes, both for
        // the window and to keep it on the screen.
        layout();
        create();
    }

    // Also runs when no grab was obtained; ungrabbing is then a request without effect. The flush
    // sends the ungrabs at once, since requests left in Xlib's buffer would keep the whole
    // desktop's input held.
    ~PopupMenu() {
        Display* dpy = display_.get();
        XUngrabPointer(dpy, CurrentTime);
        XUngrabKeyboard(dpy, CurrentTime);
        XFreeGC(dpy, gc_);
        XDestroyWindow(dpy, window_);
        XFlush(dpy);
    }

    // A copy would free the same window and GC twice.
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    int run(const WakeSignal& stop, const std::function<void(XEvent&)>& other) {
        // A raised stop and a grab that never succeeded both end here, with the window still
        // unmapped.
        if (!grab_and_map(stop, other)) {
            return 0;
        }
        for (;;) {
            if (display_.wait(stop, std::nullopt) == XDisplay::Wake::stopped) {
                return 0;
            }
            // Events are drained before the next wait, because those Xlib has already read no
            // longer make the connection readable. Once an outcome is known the rest stay queued
            // for the connection's usual loop.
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
    // With an ascent of 11 and a descent of 3 an entry is 11 + 3 + 2 * 5 = 24 high.
    int item_height() const { return font_.ascent() + font_.descent() + 2 * kItemPadY; }

    // Stacks the entries and records where each begins. With entries 24 high, an item, a separator
    // and an item give tops_ 0, 24, 33 and a closing 57, which is also the height.
    void layout() {
        int y = 0;
        width_ = kMinWidth;
        for (const auto& entry : entries_) {
            tops_.push_back(y);
            y += entry.command == 0 ? kSeparatorHeight : item_height();
            width_ = std::max(width_, font_.width(entry.text) + 2 * kPadX);
        }
        // The closing value lets entry_at() read tops_[i + 1] for the last entry too.
        tops_.push_back(y);
        // X refuses a window with a zero width or height.
        height_ = std::max(y, 1);
    }

    void create() {
        Display* dpy = display_.get();
        const XPoint at = display_.pointer().value_or(XPoint{0, 0});
        int x = at.x;
        int y = at.y;
        const int screen_w = DisplayWidth(dpy, display_.screen());
        const int screen_h = DisplayHeight(dpy, display_.screen());
        // A window's position is that of its outer corner, so both borders count: on a screen 1920
        // wide, a menu 140 wide starts at 1920 - 140 - 2 = 1778 at most. Taking the maximum with 0
        // last keeps the top-left corner visible when the menu is larger than the screen.
        x = std::max(0, std::min(x, screen_w - width_ - 2 * kBorderWidth));
        y = std::max(0, std::min(y, screen_h - height_ - 2 * kBorderWidth));
        inside_x_ = x + kBorderWidth;
        inside_y_ = y + kBorderWidth;

        XSetWindowAttributes attrs{};
        // Keeps the window manager from placing, decorating or focusing the menu.
        attrs.override_redirect = True;
        attrs.save_under = True;
        attrs.background_pixel = background_;
        attrs.border_pixel = display_.pixel(kBorder);
        attrs.event_mask = ExposureMask;  // input comes through the grab, see grab_and_map
        window_ = XCreateWindow(
            dpy, display_.root(), x, y, static_cast<unsigned>(width_),
            static_cast<unsigned>(height_), kBorderWidth, CopyFromParent, InputOutput,
            CopyFromParent,
            CWOverrideRedirect | CWSaveUnder | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
        display_.mark_popup(window_, "_NET_WM_WINDOW_TYPE_POPUP_MENU");
        gc_ = XCreateGC(dpy, window_, 0, nullptr);
    }

    // The menu holds the pointer and keyboard before it shows, so a click or key on a menu the
    // user can see is always the menu's, however late this thread gets to run. The grabs are on
    // the root window (always viewable, unlike a window not yet mapped) and report all input
    // there, in screen coordinates. Another client may hold a grab for a moment (a panel
    // finishing its own click), so the grab is retried briefly; without it no menu shows.
    bool grab_and_map(const WakeSignal& stop, const std::function<void(XEvent&)>& other) {
        Display* dpy = display_.get();
        // The whole attempt lasts about two seconds, with a new try every 25 ms or as soon as an
        // event arrives.
        const auto deadline = XDisplay::Clock::now() + std::chrono::seconds(2);
        for (;;) {
            const int status = XGrabPointer(dpy, display_.root(), False,
                                            ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                            GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
            if (status == GrabSuccess) {
                XGrabKeyboard(dpy, display_.root(), False, GrabModeAsync, GrabModeAsync,
                              CurrentTime);
                break;
            }
            const auto wake = display_.wait(
                stop, std::min(XDisplay::Clock::now() + std::chrono::milliseconds(25), deadline));
            if (wake == XDisplay::Wake::stopped ||
                (wake == XDisplay::Wake::timeout && XDisplay::Clock::now() >= deadline)) {
                return false;
            }
            // Other events are served between tries, so the icon is still repainted while another
            // client holds the grab.
            pass_on_queued(other);
        }
        // Whatever is queued now came before the grab, meant for what lay under the pointer then.
        pass_on_queued(other);
        // Mapping comes after the queue is emptied; otherwise an old button release could be taken
        // as a choice in the menu.
        XMapRaised(dpy, window_);
        XFlush(dpy);
        return true;
    }

    // Hands queued events to `other`, less the presses and releases, which belong to no window
    // once the menu is opening.
    void pass_on_queued(const std::function<void(XEvent&)>& other) {
        while (XPending(display_.get()) > 0) {
            XEvent event;
            XNextEvent(display_.get(), &event);
            if (event.type != ButtonPress && event.type != ButtonRelease) {
                other(event);
            }
        }
    }

    // Turns a position inside the menu into an entry's index, or -1 when it is outside or on a
    // separator. With tops_ 0, 24, 33, 57, a y of 23 gives entry 0, 24 to 32 give -1 if that entry
    // is a separator, and 33 gives entry 2.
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

    // Redraws only on a change, as pointer motion within one entry sends many events.
    void set_highlight(int index) {
        if (index != highlighted_) {
            highlighted_ = index;
            draw();
        }
    }

    // Steps to the next selectable entry, wrapping at both ends and passing over separators. With
    // three entries, going up from 0 gives (0 - 1 + 3) % 3 = 2; with nothing highlighted, down
    // starts at the first and up at the last. At most n tries are made, so a menu of separators
    // alone ends the loop with no highlight.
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

    // The menu's answer to one event: a command, 0 for dismissed, or nothing to go on. All input
    // is the menu's while it holds the grabs, reported on the root window.
    std::optional<int> handle(XEvent& event, const std::function<void(XEvent&)>& other) {
        if (event.xany.window == window_) {
            // A count of 0 marks the last of a run of exposures, so the menu is drawn once for the
            // run.
            if (event.type == Expose && event.xexpose.count == 0) {
                draw();
            }
            return std::nullopt;
        }
        switch (event.type) {
            case MotionNotify:
                set_highlight(
                    entry_at(event.xmotion.x_root - inside_x_, event.xmotion.y_root - inside_y_));
                break;
            case ButtonPress: {
                const int x = event.xbutton.x_root - inside_x_;
                const int y = event.xbutton.y_root - inside_y_;
                // The rectangle is tested here because entry_at() also gives -1 for a separator,
                // and a press on a separator must not dismiss the menu.
                if (x < 0 || y < 0 || x >= width_ || y >= height_) {
                    return 0;
                }
                set_highlight(entry_at(x, y));
                break;
            }
            case ButtonRelease: {
                const int index =
                    entry_at(event.xbutton.x_root - inside_x_, event.xbutton.y_root - inside_y_);
                // A release elsewhere leaves the menu open, so the menu survives the release of a
                // button that was already down when it opened.
                if (index >= 0) {
                    return entries_[index].command;
                }
                break;
            }
            case KeyPress: {
                // Index 0 is the key's unshifted symbol, so Shift or Caps Lock makes no
                // difference.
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
            // Named so that releases under the grab do not reach `other` through the default case.
            case KeyRelease:
                break;
            default:
                other(event);
                break;
        }
        return std::nullopt;
    }

    // Repaints the whole menu from tops_ and highlighted_. Filling with the background first
    // removes the previous highlight.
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
                // X draws both end points, so at a width of 140 the line covers 4 to 135 and
                // leaves 4 pixels free on each side.
                XDrawLine(dpy, window_, gc_, 4, mid, width_ - 5, mid);
                continue;
            }
            const bool lit = static_cast<int>(i) == highlighted_;
            if (lit) {
                XSetForeground(dpy, gc_, highlight_);
                XFillRectangle(dpy, window_, gc_, 0, top, static_cast<unsigned>(width_),
                               static_cast<unsigned>(item_height()));
            }
            // The text's edges are blended with the colour named here, so it must match what was
            // just filled behind the entry.
            font_.draw(window_, lit ? kHighlightText : kText, lit ? kHighlight : kBackground, kPadX,
                       top + kItemPadY + font_.ascent(), entries_[i].text);
        }
        // The loop goes on to wait for events, and unsent drawing would stay in the buffer
        // meanwhile.
        XFlush(dpy);
    }

    XDisplay& display_;
    const XFontText& font_;
    const std::vector<TrayMenuEntry>& entries_;
    // Pixel values for the GC, looked up once; the font takes the 0xRRGGBB constants instead.
    unsigned long background_;
    unsigned long highlight_;
    unsigned long separator_;
    // The top of each entry and one closing value, so it is one longer than entries_.
    std::vector<int> tops_;
    int width_ = 0;
    int height_ = 0;
    // The screen position of the menu's inside, where its entries are laid out from.
    int inside_x_ = 0;
    int inside_y_ = 0;
    // An index into entries_, or -1 for none. It never names a separator, since entry_at() and
    // move_highlight() both leave those out.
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
    // The menu is a local object, so its grabs and window are gone before the caller acts on the
    // returned command.
    PopupMenu menu(display, font, entries);
    return menu.run(stop, other);
}

}  // namespace portolan::platform
