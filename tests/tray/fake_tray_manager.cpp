/*
 * Plays the tray's side of the system tray protocol on a thread of its own. The constructor starts
 * the thread and blocks on a promise until the container window owns the selection and has been
 * announced, so a client started afterwards finds the tray. The thread then answers dock requests
 * until the destructor raises `stop_`. The two threads share the promise, the stop signal and the
 * atomic request counter.
 */
#include "tests/tray/fake_tray_manager.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <stdexcept>
#include <string>

#include "platform/tray/x_display.h"

namespace portolan::test {

FakeTrayManager::FakeTrayManager(FakeTrayOptions options) : options_(options) {
    std::promise<Window> ready;
    auto container = ready.get_future();
    thread_ = std::thread(&FakeTrayManager::run, this, std::move(ready));
    container_ = container.get();
    // None stands for any failure before the tray was up. The thread is joined before the throw
    // because the destructor does not run for a half-built object, and destroying a joinable
    // std::thread terminates the program.
    if (container_ == None) {
        thread_.join();
        throw std::runtime_error("the fake tray could not take the tray selection");
    }
}

FakeTrayManager::~FakeTrayManager() {
    stop_.raise();
    thread_.join();
}

void FakeTrayManager::run(std::promise<Window> ready) {
    try {
        serve(ready);
    } catch (...) {
        // serve() may throw after it has fulfilled the promise, and a second set_value throws
        // future_error.
        try {
            ready.set_value(None);
        } catch (const std::future_error&) {
            // it was already told the tray is up
        }
    }
}

void FakeTrayManager::serve(std::promise<Window>& ready) {
    platform::XDisplay display;
    Display* dpy = display.get();
    const Atom selection =
        display.atom(("_NET_SYSTEM_TRAY_S" + std::to_string(display.screen())).c_str());
    const Atom opcode = display.atom("_NET_SYSTEM_TRAY_OPCODE");
    const Atom xembed = display.atom("_XEMBED");

    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = display.pixel(0x336699);
    const Window container =
        XCreateWindow(dpy, display.root(), 100, 100, 300, 40, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XSelectInput(dpy, container, SubstructureNotifyMask);
    if (options_.argb_visual) {
        XVisualInfo info{};
        if (XMatchVisualInfo(dpy, display.screen(), 32, TrueColor, &info)) {
            // Xlib takes format 32 property data as an array of longs, even where a long has 64
            // bits.
            const unsigned long id = info.visualid;
            XChangeProperty(dpy, container, display.atom("_NET_SYSTEM_TRAY_VISUAL"), XA_VISUALID,
                            32, PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
        }
    }
    XMapRaised(dpy, container);
    XSetSelectionOwner(dpy, selection, container, CurrentTime);
    // XSetSelectionOwner returns no verdict, so the owner is read back.
    if (XGetSelectionOwner(dpy, selection) != container) {
        ready.set_value(None);
        return;
    }
    // Tells clients already waiting for a tray that one has arrived; they listen for structure
    // events on the root window.
    XEvent announce{};
    announce.xclient.type = ClientMessage;
    announce.xclient.window = display.root();
    announce.xclient.message_type = display.atom("MANAGER");
    announce.xclient.format = 32;
    announce.xclient.data.l[0] = CurrentTime;
    announce.xclient.data.l[1] = static_cast<long>(selection);
    announce.xclient.data.l[2] = static_cast<long>(container);
    XSendEvent(dpy, display.root(), False, StructureNotifyMask, &announce);
    display.sync_failed();
    ready.set_value(container);

    int slots = 0;
    while (display.wait(stop_, std::nullopt) == platform::XDisplay::Wake::event) {
        // One wake can stand for several queued events, so the queue is emptied before the next
        // wait.
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            // In an opcode message l[1] is the request, 0 being a dock request, and l[2] the
            // icon's window.
            if (event.type != ClientMessage || event.xclient.message_type != opcode ||
                event.xclient.data.l[1] != 0) {
                continue;
            }
            // Counted before the `embed` check, so a test can see that a silent tray was asked.
            ++dock_requests_;
            if (!options_.embed) {
                continue;
            }
            const auto icon = static_cast<Window>(event.xclient.data.l[2]);
            // Without the save set, closing this connection would destroy the icon along with the
            // container instead of handing it back to the root.
            XAddToSaveSet(dpy, icon);
            // Eight slots, 32 pixels apart: the first icon sits at x = 8, the eighth at 232, and
            // the ninth wraps round to 8.
            XReparentWindow(dpy, icon, container, 8 + 32 * (slots++ % 8), 8);
            XResizeWindow(dpy, icon, 24, 24);
            XMapWindow(dpy, icon);
            XEvent notify{};
            notify.xclient.type = ClientMessage;
            notify.xclient.window = icon;
            notify.xclient.message_type = xembed;
            notify.xclient.format = 32;
            notify.xclient.data.l[0] = CurrentTime;
            notify.xclient.data.l[1] = 0;  // embedded
            notify.xclient.data.l[3] = static_cast<long>(container);
            XSendEvent(dpy, icon, False, NoEventMask, &notify);
            display.sync_failed();  // an icon that vanished meanwhile is no failure here
        }
    }
}

}  // namespace portolan::test
