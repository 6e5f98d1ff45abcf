// The window operations (WindowView) of a top-level Tk window, written once for every window: a
// window derives from Toplevel<ItsView> and names its interpreter and its path once.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "ui/tk/interp.h"
#include "ui/tk/modal.h"

namespace portolan::tk {

template <class View>
class Toplevel : public View {
  public:
    void withdraw() override { tk_->call({"wm", "withdraw", path_}); }
    void deiconify() override { tk_->call({"wm", "deiconify", path_}); }
    void lift() override { tk_->call({"raise", path_}); }
    void focus_force() override { tk_->call({"focus", "-force", path_}); }
    void destroy_window() override {
        if (tk_->exists(path_)) {
            tk_->call({"destroy", path_});
        }
    }
    void bind_close_request(std::function<void()> handler) override {
        // While a modal window is open it is the one to answer: a close request brings it to the
        // front and does nothing else, so no question or exit starts behind its back.
        close_request_ = tk_->command([tk = tk_, handler = std::move(handler)] {
            if (!raise_open_modal(*tk)) {
                handler();
            }
        });
        tk_->call({"wm", "protocol", path_, "WM_DELETE_WINDOW", close_request_.name()});
    }

  protected:
    Toplevel(Interp& tk, std::string path) : tk_(&tk), path_(std::move(path)) {}

  private:
    Interp* tk_;
    std::string path_;
    Command close_request_;
};

}  // namespace portolan::tk
