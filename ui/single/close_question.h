// The single-port window's close question: hide to the tray, close the program, or cancel.
// Plain text buttons (no images), so the question can always be shown and answered.
#pragma once

#include <string>

#include "control/common/close_choice.h"
#include "ui/tk/interp.h"

namespace portolan {

class SingleCloseQuestion {
  public:
    static constexpr char TEXT[] =
        "Что сделать с Portolan?\n\n"
        "Свернуть в трей - программа продолжит работать, COM-порт останется активным.\n"
        "Закрыть программу - мост будет остановлен, связь через COM отключится.";

    // Asks over `owner` (modal, transient, centred, holding the grab) and runs the event loop
    // until answered; a cancel also for Escape and the question's own close button, and when the
    // question went with its owner.
    static CloseChoice ask(tk::Interp& tk, const std::string& owner);
};

}  // namespace portolan
