// The notification-area icon as a controller holds it while its window is hidden.
#pragma once

namespace portolan {

class TrayHandle {
  public:
    virtual ~TrayHandle() = default;
    // Shows the icon; true once it is really docked in a system tray (the window may then hide);
    // false when no tray can take it (nothing is left running then).
    virtual bool start() = 0;
    // Removes the icon; waits a bounded time for its thread.
    virtual void stop() = 0;
};

}  // namespace portolan
