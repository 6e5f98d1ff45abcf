// The single-port window's close question and its hiding to the notification area.
#include "app/constants.h"
#include "control/single/single_port_app.h"

namespace portolan::single {

void App::on_close() {
    const CloseChoice answer = _ask_close_action();
    // The pump runs while the question is open: an exit from the tray may have ended the window.
    if (exited_) {
        return;
    }
    if (answer == CloseChoice::tray) {
        minimize_to_tray();
    } else if (answer == CloseChoice::exit) {
        exit_program();
    }
}

void App::minimize_to_tray() {
    SinglePortView& window = view();
    const bool hidden = hide_window_to_tray(
        tray_, window, state_,
        [&window](std::function<void()> restore, std::function<void()> exit) {
            return window.make_tray(APP_NAME, std::move(restore), std::move(exit));
        });
    log(hidden ? "Программа свернута в трей. Мост продолжает работать."
               : "Значок в трее недоступен: окно остается открытым.");
}

void App::restore_from_tray() {
    restore_window_from_tray(tray_, view());
    log("Окно восстановлено из трея.");
}

}  // namespace portolan::single
