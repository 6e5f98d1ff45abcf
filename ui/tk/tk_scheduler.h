// The controllers' timers (both windows) as Tk "after" timers on the event loop.
#pragma once

#include "control/common/scheduler.h"
#include "ui/tk/interp.h"

namespace portolan {

class TkScheduler final : public Scheduler {
  public:
    explicit TkScheduler(tk::Interp& tk) : tk_(tk) {}
    TimerId after(int delay_ms, std::function<void()> fn) override;
    // Cancelling a timer that already fired or never existed does nothing.
    void cancel(const TimerId& id) override;

  private:
    tk::Interp& tk_;
};

}  // namespace portolan
