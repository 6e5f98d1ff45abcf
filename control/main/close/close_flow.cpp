// Closing the main window: the close question, hiding to the notification area and back, and the
// orderly exit.
#include <cstdio>

#include "app/constants.h"
#include "control/common/window_view.h"
#include "control/main/close/close_flow.h"
#include "core/errors.h"

namespace portolan {

void CloseFlow::on_close() {
    MainWindowView* window = ctx_.window_view();
    // Without a window side there is nobody to ask, so the close request counts as cancelled.
    const CloseChoice choice = window != nullptr ? window->ask_close_action() : CloseChoice::cancel;
    if (choice == CloseChoice::tray) {
        minimize_to_tray();
    } else if (choice == CloseChoice::exit) {
        exit_program(true);
    }
}

void CloseFlow::minimize_to_tray() {
    const bool hidden = ctx_.hide_to_tray(tray_);
    ctx_.log(hidden ? "Программа свернута в трей. Запущенные мосты продолжают работать."
                    : "Трей недоступен: окно остаётся на экране.");
}

void CloseFlow::restore_from_tray() {
    restore_window_from_tray(tray_, ctx_.view());
    ctx_.log("Окно восстановлено из трея.");
}

void CloseFlow::exit_program(bool ask_when_unsaved) {
    // Set before the save because `write_config` looks at it through `exiting()`; otherwise a
    // failure would open its own warning ahead of the question below.
    exiting_ = true;
    std::string unsaved;
    try {
        // Saved while the sessions still run: `save_config` takes the rows' running flags from
        // them, so a save after the stops would record the rows as stopped.
        ctx_.save_config();
    } catch (...) {
        unsaved = format_exception(std::current_exception());
    }
    if (!unsaved.empty() && ask_when_unsaved) {
        // The window may still be hidden in the tray, so it is brought back before it asks
        // anything.
        if (tray_) {
            restore_from_tray();
        }
        const bool close_anyway =
            ctx_.view().ask_yes_no(APP_NAME, "Настройки не сохранены:\n" + unsaved +
                                                 "\n\nЗакрыть программу без сохранения настроек?");
        // The question's wait may have let another exit run meanwhile.
        if (ctx_.closing()) {
            return;
        }
        if (!close_anyway) {
            // Cleared so that later failed saves can show their own warning again; no timer or
            // session has been touched yet, so the program simply goes on.
            exiting_ = false;
            ctx_.log("Закрытие отменено: настройки не сохранены.");
            return;
        }
    }
    // From here the exit is not called off: pending timers are cancelled before the sessions they
    // might use are stopped.
    ctx_._cancel_after_callbacks();
    if (tray_) {
        tray_->stop();
        tray_.reset();
    }
    ctx_.log("Закрытие программы: останавливаю все мосты.");
    if (!unsaved.empty()) {
        ctx_.log("Настройки не сохранены: " + unsaved);
    }
    for (const PortRow& row : ctx_.devices().rows()) {
        const std::string& id = row->id;
        const std::string& name = row->name;
        BridgeSessionPtr session = ctx_.devices().session(id);
        if (!session) {
            continue;
        }
        // Each session has its own try block, so one that fails to stop does not keep the rest
        // from being stopped or the window from being destroyed.
        try {
            session->stop();
        } catch (...) {
            ctx_.log("[" + name +
                     "] Ошибка при закрытии: " + format_exception(std::current_exception()));
        }
    }
    ctx_.destroy();
}

// Asks nothing and writes its failures to stderr, since neither a dialog nor the log panel can be
// counted on here.
void CloseFlow::shutdown_without_window() noexcept {
    exiting_ = true;
    try {
        ctx_.mark_closing();
        // Comes before `forget_all`, because the document and its running flags are made from the
        // device table and its sessions. The inner try block lets the stops below run even when
        // the save fails.
        try {
            ctx_.save_config();
        } catch (...) {
            std::fprintf(stderr, "%s\n", format_exception(std::current_exception()).c_str());
        }
        for (const auto& [id, session] : ctx_.devices().forget_all()) {
            try {
                session->stop();
            } catch (...) {
                std::fprintf(stderr, "%s\n", format_exception(std::current_exception()).c_str());
            }
        }
    } catch (...) {
        // Catches what the inner blocks do not, such as a failure in `forget_all`; an exception
        // leaving a noexcept function would end the process.
        std::fprintf(stderr, "%s\n", format_exception(std::current_exception()).c_str());
    }
}

}  // namespace portolan
