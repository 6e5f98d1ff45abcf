/*
 * Keeps an icon in the desktop's system tray and turns the X events on it into the few inputs its
 * caller waits for. The tray is found as the owner of a selection, a new window is offered to it,
 * and the icon counts as docked once it is reparented away from the root or told that it is
 * embedded. When that place is lost, the same steps run again with a fresh window while a timer
 * decides when to report the loss. The docking loop, the input loop and an open menu all feed one
 * event handler, so the docking state stays current in each; the timers are acted on only in the
 * input loop.
 */
#include "platform/tray/x_tray_icon.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/tray/xsettings.h"

namespace portolan::platform {
namespace {

// The size until the tray sets its own; a ConfigureNotify then replaces it.
constexpr int kInitialSide = 24;
constexpr int kMinSide = 22;
constexpr long kRequestDock = 0;        // system-tray opcode
constexpr long kEmbeddedNotify = 0;     // XEmbed message
constexpr long kXEmbedMapped = 1 << 0;  // XEmbed info flag: the embedder maps the window
// How long the pointer must stay on the icon before the tooltip opens.
constexpr auto kTooltipDelay = std::chrono::milliseconds(600);
// A panel that restarts comes back within this time; after it the icon counts as lost.
constexpr auto kTrayReturnWait = std::chrono::seconds(5);
// The windows' tooltip padding and colours (a dark badge with white text).
constexpr char kTrayWindowName[] = "PortolanTrayWindow";
constexpr int kTipPadX = 9;
constexpr int kTipPadY = 6;
constexpr std::uint32_t kTooltipBackground = 0x212529;
constexpr std::uint32_t kTooltipText = 0xffffff;
constexpr std::uint32_t kPlainBackground = 0xd6d6d6;

// The desktop's double-click time: the one its settings daemon publishes, else an X resource,
// else the common 400 ms.
unsigned long double_click_time(XDisplay& display) {
    Display* dpy = display.get();
    // The settings daemon of each screen owns a selection with the screen's number in its name,
    // such as _XSETTINGS_S0 for screen 0.
    const std::string selection = "_XSETTINGS_S" + std::to_string(display.screen());
    if (const Window owner = XGetSelectionOwner(dpy, display.atom(selection.c_str()))) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned char> settings;
        // The length is counted in 32-bit units, so up to 256 KiB are read. The daemon may end
        // between the two calls, so the result, pointer and format are all checked before the
        // bytes are copied.
        if (XGetWindowProperty(dpy, owner, display.atom("_XSETTINGS_SETTINGS"), 0, 64 * 1024, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data != nullptr && format == 8) {
            settings.assign(data, data + count);
        }
        if (data != nullptr) {
            XFree(data);
        }
        display.sync_failed();  // a settings daemon that just ended is no failure
        const auto ms = xsettings_integer(settings, "Net/DoubleClickTime");
        // Values outside 100 to 5000 ms are passed over and the next source is tried.
        if (ms && *ms >= 100 && *ms <= 5000) {
            return static_cast<unsigned long>(*ms);
        }
    }
    for (const char* program : {"portolan", "Portolan"}) {
        if (const char* value = XGetDefault(dpy, program, "multiClickTime")) {
            // Text that is not a number gives 0, which the range check turns away.
            const long ms = std::strtol(value, nullptr, 10);
            if (ms >= 100 && ms <= 5000) {
                return static_cast<unsigned long>(ms);
            }
        }
    }
    return 400;
}

// An 8-bit channel placed in the bits of a visual's colour mask.
unsigned long in_mask(std::uint32_t channel, unsigned long mask) {
    // A mask without bits has no lowest bit to shift to. draw() relies on the 0 when there is no
    // alpha channel.
    if (mask == 0) {
        return 0;
    }
    const int shift = std::countr_zero(mask);
    const unsigned long bits = mask >> shift;
    // Scales 0..255 to the mask's range, rounding to the nearest step. For mask 0xf800 the shift
    // is 11 and bits is 31: a channel of 128 gives (128 * 31 + 127) / 255 = 16, placed as 0x8000,
    // and 255 gives 31, which fills the mask.
    return ((channel * bits + 127) / 255) << shift;
}

}  // namespace

// Prepares names and settings only; no icon window exists until dock() is called. The font uses
// display_'s connection, so display_ must be declared before font_.
XTrayIcon::XTrayIcon(IconImage icon, std::string tooltip)
    : font_(display_.get(), display_.screen()),
      icon_(std::move(icon)),
      tooltip_(std::move(tooltip)) {
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(display_.screen());
    selection_ = display_.atom(selection.c_str());
    opcode_ = display_.atom("_NET_SYSTEM_TRAY_OPCODE");
    manager_message_ = display_.atom("MANAGER");
    xembed_ = display_.atom("_XEMBED");
    xembed_info_ = display_.atom("_XEMBED_INFO");
    tray_visual_ = display_.atom("_NET_SYSTEM_TRAY_VISUAL");
    // Read once here, so the icon works with the time that was set when it was constructed.
    double_click_ms_ = double_click_time(display_);
    // A tray that starts later announces itself to the root window.
    XSelectInput(display_.get(), display_.root(), StructureNotifyMask);
}

// The windows go first, while the connection they belong to is still open.
XTrayIcon::~XTrayIcon() {
    hide_tooltip();
    destroy_window();
    display_.sync_failed();
}

// Looks up the selection's current owner and asks for its structure events, so that its end
// arrives as a DestroyNotify. Leaves manager_ at None when there is no tray.
bool XTrayIcon::find_manager() {
    Display* dpy = display_.get();
    // Held so that the tray cannot vanish between finding it and watching it.
    XGrabServer(dpy);
    manager_ = XGetSelectionOwner(dpy, selection_);
    if (manager_ != None) {
        XSelectInput(dpy, manager_, StructureNotifyMask);
    }
    XUngrabServer(dpy);
    // The error for a window that no longer exists arrives only after a round trip, so it is
    // checked before manager_ is relied on.
    if (display_.sync_failed()) {
        manager_ = None;
    }
    return manager_ != None;
}

// Replaces any earlier window with a new, undocked one that suits the tray in manager_, so
// find_manager() must have succeeded first. The visual, depth and colormap are chosen before the
// window is created, as X fixes a window's visual and depth at creation.
void XTrayIcon::create_window() {
    destroy_window();
    Display* dpy = display_.get();
    const int screen = display_.screen();
    // The screen's defaults hold unless the tray names a usable 32-bit visual below.
    visual_ = DefaultVisual(dpy, screen);
    depth_ = DefaultDepth(dpy, screen);
    colormap_ = DefaultColormap(dpy, screen);
    argb_ = false;

    // A tray that composites its icons names the visual it wants them in.
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, manager_, tray_visual_, 0, 1, False, XA_VISUALID, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32 && count == 1) {
        XVisualInfo wanted{};
        // Xlib hands out format 32 data as an array of long, even where long has 64 bits.
        wanted.visualid = static_cast<VisualID>(*reinterpret_cast<unsigned long*>(data));
        wanted.screen = screen;
        int found = 0;
        XVisualInfo* infos = XGetVisualInfo(dpy, VisualIDMask | VisualScreenMask, &wanted, &found);
        // Another depth or class is ignored, because draw() puts the alpha in the bits that the
        // colour masks leave free in 32.
        if (infos != nullptr && found > 0 && infos[0].depth == 32 &&
            infos[0].c_class == TrueColor) {
            visual_ = infos[0].visual;
            depth_ = 32;
            argb_ = true;
            // A window of a visual other than its parent's needs a colormap made for that visual.
            // The flag tells destroy_window() that this one is to be freed, unlike the screen's
            // default.
            colormap_ = XCreateColormap(dpy, display_.root(), visual_, AllocNone);
            own_colormap_ = true;
        }
        if (infos != nullptr) {
            XFree(infos);
        }
    }
    if (data != nullptr) {
        XFree(data);
    }

    XSetWindowAttributes attrs{};
    unsigned long mask = CWEventMask;
    attrs.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                       EnterWindowMask | LeaveWindowMask;
    XWindowAttributes tray{};
    const bool tray_known = XGetWindowAttributes(dpy, manager_, &tray) != 0;
    if (argb_) {
        // With a 32-bit visual, pixel 0 is fully transparent. The border pixel must be given as
        // well: the default copies the parent's border, which X refuses when the depths differ.
        attrs.background_pixel = 0;
        attrs.border_pixel = 0;
        attrs.colormap = colormap_;
        mask |= CWBackPixel | CWBorderPixel | CWColormap;
    } else if (tray_known && tray.depth == depth_) {
        // Shows the tray's own background around the icon's shape.
        attrs.background_pixmap = ParentRelative;
        mask |= CWBackPixmap;
    } else {
        attrs.background_pixel = display_.pixel(kPlainBackground);
        mask |= CWBackPixel;
    }
    window_ = XCreateWindow(dpy, display_.root(), 0, 0, kInitialSide, kInitialSide, 0, depth_,
                            InputOutput, visual_, mask, &attrs);
    // These must match the window as created, because ConfigureNotify is compared with them to
    // find a change of size.
    width_ = kInitialSide;
    height_ = kInitialSide;
    docked_ = false;
    gc_ = XCreateGC(dpy, window_, 0, nullptr);

    // The icon's own window is known by the tray window's name and class.
    XStoreName(dpy, window_, kTrayWindowName);
    XChangeProperty(dpy, window_, display_.atom("_NET_WM_NAME"), display_.atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(kTrayWindowName),
                    static_cast<int>(sizeof kTrayWindowName - 1));
    display_.set_program_class(window_, kTrayWindowName);
    // Embedders size the icon from its size hints; without them some give it one pixel.
    XSizeHints hints{};
    hints.flags = PMinSize | PBaseSize;
    hints.min_width = hints.min_height = kMinSide;
    hints.base_width = hints.base_height = kInitialSide;
    XSetWMNormalHints(dpy, window_, &hints);
    // Passed as long for the same reason: Xlib expects format 32 properties as long arrays.
    const long info[2] = {0, kXEmbedMapped};  // protocol version, flags
    XChangeProperty(dpy, window_, xembed_info_, xembed_info_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
    // Collects errors from these requests here, so that they are not blamed on the dock request
    // that follows.
    display_.sync_failed();
}

// May be called in any state, as each resource is checked and then cleared. The GC is freed
// separately because it outlives a window that the tray's end destroyed.
void XTrayIcon::destroy_window() {
    Display* dpy = display_.get();
    if (window_ != None) {
        XDestroyWindow(dpy, window_);
        window_ = None;
    }
    if (gc_ != nullptr) {
        XFreeGC(dpy, gc_);
        gc_ = nullptr;
    }
    if (own_colormap_) {
        XFreeColormap(dpy, colormap_);
        own_colormap_ = false;
    }
    docked_ = false;
    // Forgets the scaled picture, so the next window's first draw() scales it anew.
    scaled_ = {};
}

// Asks the tray to take window_ in. True means only that the message caused no error; that the
// icon is docked is learned later from events.
bool XTrayIcon::send_dock_request() {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = manager_;
    event.xclient.message_type = opcode_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = kRequestDock;
    event.xclient.data.l[2] = static_cast<long>(window_);
    // With an empty event mask the message goes to the client that created the manager window.
    XSendEvent(display_.get(), manager_, False, NoEventMask, &event);
    // A tray that ended since find_manager() shows up here as an error.
    return !display_.sync_failed();
}

// Finds the tray, offers it a window and handles events until it is docked. Returns false when
// stop is raised, no tray is running, the tray ends or the time runs out. After a timeout the
// window stays until a later create_window() or the destructor removes it.
bool XTrayIcon::dock(const WakeSignal& stop, std::chrono::milliseconds timeout) {
    const auto deadline = XDisplay::Clock::now() + timeout;
    if (stop.raised() || !find_manager()) {
        return false;
    }
    create_window();
    if (!send_dock_request()) {
        return false;
    }
    while (!docked_) {
        if (display_.wait(stop, deadline) != XDisplay::Wake::event) {
            return false;
        }
        // Stops as soon as the icon is docked, so later events stay queued for next_input().
        while (XPending(display_.get()) > 0 && !docked_) {
            XEvent event;
            XNextEvent(display_.get(), &event);
            handle_event(event);  // clicks before the icon is shown mean nothing
        }
        // The event handler clears manager_ when the tray ends, which makes further waiting
        // pointless.
        if (manager_ == None) {
            return false;
        }
    }
    return true;
}

// Called when the icon lost its place (the tray ended, or a new one took over): a fresh window
// goes to whichever tray owns the selection now; with none, the next announcement brings it back.
void XTrayIcon::dock_again() {
    // The first loss starts the clock and later attempts leave it alone. A loss at 0 s followed by
    // a failed attempt at 3 s is still reported at 5 s.
    if (!lost_since_) {
        lost_since_ = XDisplay::Clock::now();
    }
    destroy_window();
    hide_tooltip();
    // The answer is not awaited here; the events that show the docking come through the caller's
    // loop and clear lost_since_.
    if (find_manager()) {
        create_window();
        send_dock_request();
    }
}

// Returns the next input, or nothing when stop is raised. Each round empties the event queue, then
// acts on timers that are due, then sleeps until the nearest one. Events come first so that a
// LeaveNotify already queued cancels a tooltip that has just come due.
std::optional<TrayInput> XTrayIcon::next_input(const WakeSignal& stop) {
    for (;;) {
        while (XPending(display_.get()) > 0) {
            XEvent event;
            XNextEvent(display_.get(), &event);
            if (const auto input = handle_event(event)) {
                return input;
            }
        }
        const auto now = XDisplay::Clock::now();
        if (tip_due_ && now >= *tip_due_) {
            tip_due_.reset();
            show_tooltip();
            // Opening the tooltip can bring further events into Xlib's queue, so it is emptied
            // again before waiting.
            continue;
        }
        std::optional<XDisplay::Clock::time_point> lost_due;
        if (lost_since_) {
            lost_due = *lost_since_ + kTrayReturnWait;
            if (now >= *lost_due) {
                // Cleared so that one loss is reported once; a later loss starts a new wait.
                lost_since_.reset();
                return TrayInput::tray_lost;
            }
        }
        // The earlier of the two timers ends the wait. With neither set it is empty, and only an
        // event or stop does.
        auto deadline = tip_due_;
        if (lost_due && (!deadline || *lost_due < *deadline)) {
            deadline = lost_due;
        }
        if (display_.wait(stop, deadline) == XDisplay::Wake::stopped) {
            return std::nullopt;
        }
    }
}

// Blocks until the menu closes. Inputs the icon yields meanwhile are dropped, but redrawing and
// docking still work because the other events go through handle_event().
int XTrayIcon::show_menu(const std::vector<TrayMenuEntry>& entries, const WakeSignal& stop) {
    hide_tooltip();
    tip_due_.reset();
    return run_popup_menu(display_, font_, entries, stop,
                          [this](XEvent& event) { handle_event(event); });
}

// Sorts an event by the window it was reported on. Events for a window that has since been
// replaced match none of the branches and are ignored.
std::optional<TrayInput> XTrayIcon::handle_event(XEvent& event) {
    if (window_ != None && event.xany.window == window_) {
        return handle_icon_event(event);
    }
    if (tip_ != None && event.xany.window == tip_) {
        if (event.type == Expose && event.xexpose.count == 0) {
            draw_tooltip();
        }
    } else if (manager_ != None && event.xany.window == manager_ && event.type == DestroyNotify) {
        // The tray is gone; its save-set hands the icon back to the root window, which is
        // handled as a reparenting below.
        manager_ = None;
    } else if (event.xany.window == display_.root() && event.type == ClientMessage &&
               event.xclient.message_type == manager_message_ &&
               static_cast<Atom>(event.xclient.data.l[1]) == selection_ && !docked_) {
        dock_again();
    }
    return std::nullopt;
}

std::optional<TrayInput> XTrayIcon::handle_icon_event(XEvent& event) {
    switch (event.type) {
        // Drawing waits for the last exposure of a run.
        case Expose:
            if (event.xexpose.count == 0) {
                draw();
            }
            break;
        case ConfigureNotify:
            // A move without a change of size needs no new picture.
            if (event.xconfigure.width != width_ || event.xconfigure.height != height_) {
                width_ = event.xconfigure.width;
                height_ = event.xconfigure.height;
                draw();
            }
            break;
        case ReparentNotify:
            if (event.xreparent.window == window_) {
                // A parent other than the root means a tray has taken the icon; the root means it
                // was handed back. The handler's own dock_again() then looks for another tray.
                docked_ = event.xreparent.parent != display_.root();
                if (docked_) {
                    lost_since_.reset();
                } else {
                    dock_again();
                }
            }
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == window_) {
                // Cleared first, so that destroy_window() does not destroy an id that is already
                // gone.
                window_ = None;  // destroyed with the tray that held it
                dock_again();
            }
            break;
        case ClientMessage:
            // Embedding may be noticed through this message or the reparenting, whichever comes
            // first; both set the same state.
            if (event.xclient.message_type == xembed_ &&
                event.xclient.data.l[1] == kEmbeddedNotify) {
                docked_ = true;
                lost_since_.reset();
            }
            break;
        case ButtonPress:
            hide_tooltip();
            tip_due_.reset();
            // Another button between two left presses breaks the pair, so they do not count as a
            // double click.
            if (event.xbutton.button != Button1) {
                have_press_ = false;
                break;
            }
            // X times are milliseconds that wrap around; the unsigned difference survives that.
            if (have_press_ &&
                static_cast<std::uint32_t>(event.xbutton.time - last_press_) <= double_click_ms_) {
                // The pair is used up: a third quick press starts a new pair instead of giving a
                // second double click.
                have_press_ = false;
                return TrayInput::double_click;
            }
            have_press_ = true;
            last_press_ = event.xbutton.time;
            break;
        case ButtonRelease:
            // Reported on release, not on press, so the button is already up when the caller opens
            // a menu.
            if (event.xbutton.button == Button3) {
                return TrayInput::right_release;
            }
            break;
        case EnterNotify:
            // Only the time is noted; next_input() opens the tooltip when it comes. Leaving the
            // icon or pressing a button before then cancels it.
            tip_due_ = XDisplay::Clock::now() + kTooltipDelay;
            break;
        case LeaveNotify:
            tip_due_.reset();
            hide_tooltip();
            break;
        default:
            break;
    }
    return std::nullopt;
}

// Paints the icon at the window's present size. The pixels are built in a client-side image, and
// without an alpha channel a one-bit shape is built alongside and used as a clip mask.
void XTrayIcon::draw() {
    if (window_ == None || width_ <= 0 || height_ <= 0) {
        return;
    }
    Display* dpy = display_.get();
    // The icon keeps its proportions: the largest square that fits, centred.
    const int side = std::min(width_, height_);
    // In a window 30 by 24 the side is 24, left is 3 and top is 0.
    const int left = (width_ - side) / 2;
    const int top = (height_ - side) / 2;
    // Scaling is repeated only when the side changes, so ordinary exposures reuse the picture.
    if (scaled_.width != side) {
        scaled_ = scale_icon_premultiplied(icon_, side, side);
    }
    const auto n = static_cast<unsigned>(side);
    XImage* image =
        XCreateImage(dpy, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr, n, n, 32, 0);
    if (image == nullptr) {
        return;
    }
    std::vector<char> data(static_cast<std::size_t>(image->bytes_per_line) * n);
    image->data = data.data();
    // Visuals of other classes have no usable colour masks, so each pixel becomes black or white
    // below.
    const bool true_colour = visual_->c_class == TrueColor || visual_->c_class == DirectColor;
    // The bits no colour uses: masks 0xff0000, 0xff00 and 0xff leave 0xff000000.
    const unsigned long alpha_mask =
        argb_ ? ~(visual_->red_mask | visual_->green_mask | visual_->blue_mask) & 0xffffffffUL : 0;
    // The shape has one bit per pixel in whole bytes per row: a side of 22 takes (22 + 7) / 8 = 3.
    const int row_bytes = (side + 7) / 8;
    std::vector<char> shape(static_cast<std::size_t>(row_bytes) * n, 0);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const std::uint32_t p = scaled_.pixels[std::size_t(y) * side + x];
            const std::uint32_t a = p >> 24;
            std::uint32_t r = (p >> 16) & 0xff;
            std::uint32_t g = (p >> 8) & 0xff;
            std::uint32_t b = p & 0xff;
            if (!argb_ && a > 0) {
                // Without an alpha channel the shape is cut at half coverage and the colour
                // is shown at full strength.
                r = std::min<std::uint32_t>(255, r * 255 / a);
                g = std::min<std::uint32_t>(255, g * 255 / a);
                b = std::min<std::uint32_t>(255, b * 255 / a);
            }
            unsigned long pixel = 0;
            if (true_colour) {
                pixel = in_mask(r, visual_->red_mask) | in_mask(g, visual_->green_mask) |
                        in_mask(b, visual_->blue_mask) | in_mask(a, alpha_mask);
            } else {
                // A weighted brightness decides: pure green gives 255 * 6 / 10 = 153 and turns
                // white, pure red gives 76 and turns black.
                pixel = (r * 3 + g * 6 + b) / 10 >= 128 ? WhitePixel(dpy, display_.screen())
                                                        : BlackPixel(dpy, display_.screen());
            }
            XPutPixel(image, x, y, pixel);
            if (a >= 128) {
                // Bitmap data has its leftmost pixel in the lowest bit, so x = 10 sets bit 2 of
                // the row's second byte.
                shape[std::size_t(y) * row_bytes + x / 8] |= static_cast<char>(1 << (x % 8));
            }
        }
    }
    // Brings back the background first, which then shows beside the square and wherever the shape
    // is cut away.
    XClearWindow(dpy, window_);
    if (argb_) {
        XPutImage(dpy, window_, gc_, image, 0, 0, left, top, n, n);
    } else {
        const Pixmap clip = XCreateBitmapFromData(dpy, window_, shape.data(), n, n);
        XSetClipMask(dpy, gc_, clip);
        // The mask starts at its own 0,0 and must be moved to where the image is put, or it would
        // cut the icon in the wrong place.
        XSetClipOrigin(dpy, gc_, left, top);
        XPutImage(dpy, window_, gc_, image, 0, 0, left, top, n, n);
        XSetClipMask(dpy, gc_, None);
        XFreePixmap(dpy, clip);
    }
    // XDestroyImage frees the image's data along with the image, and this memory belongs to the
    // vector.
    image->data = nullptr;  // owned by `data`
    XDestroyImage(image);
    XFlush(dpy);
}

// Creates and maps the tooltip near the pointer; the text is drawn when its Expose event arrives,
// as anything drawn before mapping would be lost.
void XTrayIcon::show_tooltip() {
    // The delay can run out after the icon's window is gone, so the window is checked here as
    // well.
    if (tip_ != None || tooltip_.empty() || window_ == None) {
        return;
    }
    Display* dpy = display_.get();
    const auto at = display_.pointer();
    if (!at) {
        return;
    }
    const int x = at->x;
    const int y = at->y;
    const int w = font_.width(tooltip_) + 2 * kTipPadX;
    const int h = font_.ascent() + font_.descent() + 2 * kTipPadY;
    const int screen_w = DisplayWidth(dpy, display_.screen());
    const int screen_h = DisplayHeight(dpy, display_.screen());
    // The 2 is the border on both sides. With the pointer at 1900 on a screen 1920 wide, a tooltip
    // 120 wide starts at 1920 - 120 - 2 = 1798 instead of 1912.
    int left = std::max(0, std::min(x + 12, screen_w - w - 2));
    int top = y + 20;
    if (top + h + 2 > screen_h) {
        // For a pointer at y = 1070 and a height of 26, the top is 1038 and the lower border ends
        // at 1066, just clear of the pointer.
        top = std::max(0, y - h - 6);  // a tray at the bottom edge: above the pointer
    }
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.save_under = True;
    attrs.background_pixel = display_.pixel(kTooltipBackground);
    attrs.border_pixel = display_.pixel(kTooltipBackground);
    attrs.event_mask = ExposureMask;
    tip_ = XCreateWindow(
        dpy, display_.root(), left, top, static_cast<unsigned>(w), static_cast<unsigned>(h), 1,
        CopyFromParent, InputOutput, CopyFromParent,
        CWOverrideRedirect | CWSaveUnder | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
    display_.mark_popup(tip_, "_NET_WM_WINDOW_TYPE_TOOLTIP");
    XMapRaised(dpy, tip_);
    XFlush(dpy);
}

// Does nothing when no tooltip is open, so callers need not check. A pending tooltip is separate:
// tip_due_ has to be reset as well to stop it from opening.
void XTrayIcon::hide_tooltip() {
    Display* dpy = display_.get();
    if (tip_ != None) {
        XDestroyWindow(dpy, tip_);
        tip_ = None;
        XFlush(dpy);
    }
}

// Needs an open tooltip, which handle_event() has checked. The server fills the window with the
// same colour the text is blended with.
void XTrayIcon::draw_tooltip() {
    font_.draw(tip_, kTooltipText, kTooltipBackground, kTipPadX, kTipPadY + font_.ascent(),
               tooltip_);
    XFlush(display_.get());
}

}  // namespace portolan::platform
