// The window side of the main window's view: the About box, and the close flow's hooks.
#include "control/main/multi_port_app.h"

namespace portolan {

MainWindowView* MultiPortApp::window_view() const {
    return dynamic_cast<MainWindowView*>(services_.view.get());
}

void MultiPortApp::show_about() {
    if (MainWindowView* window = window_view()) {
        window->show_about();
    }
}
}  // namespace portolan
