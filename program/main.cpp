// The entry of `portolan`: the multi-port main window on the program's real services.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/paths.h"
#include "control/common/real_services.h"
#include "control/main/multi_port_app.h"
#include "core/clock.h"
#include "core/errors.h"
#include "platform/tray/x_threads.h"
#include "program/embedded_tcl.h"
#include "ui/main/main_window.h"
#include "ui/tk/interp.h"
#include "ui/tk/shutdown_signals.h"
#include "ui/tk/tk_scheduler.h"

namespace {

// Runs the window until it is destroyed, then ends the process with status 0 without running
// destructors: the interpreter, the window and the controller stay as they are, since running
// workers may still use what they share with them. Whatever fails on the way reaches main.
[[noreturn]] void run_main_window() {
    using namespace portolan;
    ensure_dirs();
    tk::Interp tk;
    auto view = std::make_shared<MainWindow>(tk);
    AppServices services;
    services.view = view;
    services.scheduler = std::make_shared<TkScheduler>(tk);
    services.clock = system_clock();
    services.launcher = std::make_shared<ThreadWorkerLauncher>();
    services.sessions = std::make_shared<PortolanSessionFactory>();
    services.device_clients = std::make_shared<Wt32ClientFactory>();
    services.com = std::make_shared<SystemComEnvironment>();
    services.config = std::make_shared<FileConfigStorage>();
    services.log_file = EventLogFile(LOG_PATH);
    auto app = MultiPortApp::create(std::move(services));
    view->attach(app);
    // A kill, Ctrl-C or a logout ends the program through the window's own exit; without a
    // display only the rows and the file can still be looked after.
    std::weak_ptr<MultiPortApp> weak = app;
    tk::ShutdownSignals signals(tk, [weak](int) {
        if (auto live = weak.lock(); live && !live->closing()) {
            live->exit_program(false);
        }
    });
    tk::on_display_lost(
        [weak] {
            if (auto live = weak.lock()) {
                live->shutdown_without_window();
            }
        },
        0);
    tk.mainloop();
    std::fflush(stdout);
    std::fflush(stderr);
    // The window is gone and the configuration saved by the exit.
    std::quick_exit(0);
}

}  // namespace

int main() {
    // The tray icon's thread has its own X connection.
    portolan::platform::init_x_threads();
    signal(SIGPIPE, SIG_IGN);
    portolan::init_paths();
    portolan::_configure_embedded_tcl();
    try {
        run_main_window();
    } catch (...) {
        std::fprintf(stderr, "%s\n", portolan::format_exception(std::current_exception()).c_str());
        std::fflush(stderr);
        std::quick_exit(1);
    }
}
