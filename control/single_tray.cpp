// The single-port window's close question and its hiding to the notification area.
#include "app/constants.h"
#include "control/single_port_app.h"

namespace portolan::single {

void App::on_close() {
    const std::string answer = _ask_close_action();
    // The pump runs while the question is open: an exit from the tray may have ended the window.
    if (exited_) {
        return;
    }
    if (answer == "tray") {
        minimize_to_tray();
    } else if (answer == "exit") {
        exit_program();
    }
}

void App::minimize_to_tray() {
    if (!tray_) {
        std::weak_ptr<SharedState> weak = state_;
        std::unique_ptr<TrayHandle> icon = view().make_tray(
            APP_NAME,
            [weak] {
                if (auto s = weak.lock()) {
                    s->msg_queue.post(RestoreFromTrayMessage{});
                }
            },
            [weak] {
                if (auto s = weak.lock()) {
                    s->msg_queue.post(ExitFromTrayMessage{});
                }
            });
        // Without a docked icon nothing could bring the window back: it stays on the screen.
        if (!icon->start()) {
            icon->stop();
            log("Значок в трее недоступен: окно остается открытым.");
            return;
        }
        tray_ = std::move(icon);
    }
    view().withdraw();
    log("Программа свернута в трей. Мост продолжает работать.");
}

void App::restore_from_tray() {
    restore_window_from_tray(tray_, view());
    log("Окно восстановлено из трея.");
}

}  // namespace portolan::single
