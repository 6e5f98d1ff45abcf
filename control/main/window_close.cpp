// Closing the main window: the close question, hiding to the notification area and back, and the
// orderly exit.
#include <cstdio>

#include "app/constants.h"
#include "control/main/multi_port_app.h"
#include "core/errors.h"

namespace portolan {

// Gives null when the view is not a MainWindowView, so callers have to test the result.
MainWindowView* MultiPortApp::window_view() const {
    return dynamic_cast<MainWindowView*>(services_.view.get());
}

// Without a window there is nobody to ask and the answer counts as "cancel". Any answer other than
// "tray" or "exit" leaves the program as it is.
void MultiPortApp::on_close() {
    MainWindowView* window = window_view();
    const std::string choice = window != nullptr ? window->ask_close_action() : "cancel";
    if (choice == "tray") {
        minimize_to_tray();
    } else if (choice == "exit") {
        exit_program();
    }
}

void MultiPortApp::minimize_to_tray() {
    MainWindowView* window = window_view();
    const bool hidden = hide_window_to_tray(
        tray, view(), state_, [window](std::function<void()> restore, std::function<void()> exit) {
            // A null icon is returned when there is no window to make one.
            return window != nullptr
                       ? window->make_tray_icon(APP_NAME, std::move(restore), std::move(exit))
                       : nullptr;
        });
    log(hidden ? "Программа свернута в трей. Запущенные мосты продолжают работать."
               : "Трей недоступен: окно остаётся на экране.");
}

void MultiPortApp::restore_from_tray() {
    restore_window_from_tray(tray, view());
    log("Окно восстановлено из трея.");
}

// The settings are saved first, while the exit can still be called off; callbacks, tray and
// bridges are touched only after that. A failed save leads to a question when `ask_when_unsaved`
// is set; otherwise the exit goes on and the error is logged.
void MultiPortApp::exit_program(bool ask_when_unsaved) {
    exiting_ = true;
    std::string unsaved;
    try {
        save_config();
    } catch (...) {
        unsaved = format_exception(std::current_exception());
    }
    if (!unsaved.empty() && ask_when_unsaved) {
        // A window hidden in the tray is brought back first, so that the question has a visible
        // window behind it.
        if (tray) {
            restore_from_tray();
        }
        const bool close_anyway =
            view().ask_yes_no(APP_NAME, "Настройки не сохранены:\n" + unsaved +
                                            "\n\nЗакрыть программу без сохранения настроек?");
        // The question's wait may have let another exit run meanwhile.
        if (closing()) {
            return;
        }
        if (!close_anyway) {
            // Taking the flag back returns the program to normal running; nothing has been stopped
            // yet at this point.
            exiting_ = false;
            log("Закрытие отменено: настройки не сохранены.");
            return;
        }
    }
    _cancel_after_callbacks();
    if (tray) {
        tray->stop();
        tray.reset();
    }
    log("Закрытие программы: останавливаю все мосты.");
    if (!unsaved.empty()) {
        log("Настройки не сохранены: " + unsaved);
    }
    for (const PortRow& row : ports()) {
        const std::string& id = row->id;
        const std::string& name = row->name;
        BridgeSessionPtr session = state_->bridge_of(id);
        if (!session) {
            continue;
        }
        try {
            // A stop that throws is logged under the row's name and the loop goes on, so one
            // failing bridge does not keep the others running.
            session->stop();
        } catch (...) {
            log("[" + name +
                "] Ошибка при закрытии: " + format_exception(std::current_exception()));
        }
    }
    destroy();
}

// Errors go to stderr instead of the window's log. The inner handlers let the next step run after
// a failure; the outer one catches the rest, because an exception leaving a noexcept function
// would end the process through std::terminate.
void MultiPortApp::shutdown_without_window() noexcept {
    exiting_ = true;
    try {
        state_->_closing.store(true);
        try {
            save_config();
        } catch (...) {
            std::fprintf(stderr, "%s\n", format_exception(std::current_exception()).c_str());
        }
        // The sessions are taken out of the device table before the first one is stopped, so the
        // loop works on its own list.
        for (const auto& [id, session] : devices().forget_all()) {
            try {
                session->stop();
            } catch (...) {
                std::fprintf(stderr, "%s\n", format_exception(std::current_exception()).c_str());
            }
        }
    } catch (...) {
        std::fprintf(stderr, "%s\n", format_exception(std::current_exception()).c_str());
    }
}

void MultiPortApp::show_about() {
    if (MainWindowView* window = window_view()) {
        window->show_about();
    }
}

}  // namespace portolan
