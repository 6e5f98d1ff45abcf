/*
 * Builds the About box, shows it modally over the main window and blocks until it is gone. The
 * public function asks AboutDialog::create for the toplevel, ties the object's life to that window
 * and then waits on the window's path, not on the object. Inside, build lays out the widgets and
 * wires the OK button and Escape to one weak command that calls close. Destroying the window is
 * what ends the wait, so every way of closing has to lead to that.
 */
#include "ui/main/about_dialog.h"

#include <memory>
#include <optional>
#include <system_error>

#include "app/constants.h"
#include "app/paths.h"
#include "ui/tk/app_icon.h"
#include "ui/tk/dialogs.h"
#include "ui/tk/fonts.h"
#include "ui/tk/lifetime.h"
#include "ui/tk/modal.h"
#include "ui/tk/photo.h"
#include "ui/tk/theme.h"

namespace portolan {

void show_about(tk::Interp& tk, const std::string& main_window) {
    show_about(tk, main_window, app_icon_png_path());
}

namespace {

// The open dialog. Its toplevel owns it; the OK button and Escape reach it through weak commands.
class AboutDialog : public std::enable_shared_from_this<AboutDialog> {
  public:
    AboutDialog(tk::Interp& tk, std::string top) : tk_(tk), top_(std::move(top)) {}

    // The toplevel has to exist before the object can be tied to it, and the object has to be held
    // by a shared_ptr before build runs, because build calls shared_from_this. If build throws,
    // the window is destroyed and the error goes on to the caller.
    static std::shared_ptr<AboutDialog> create(tk::Interp& tk, const std::string& main_window,
                                               const std::filesystem::path& icon_png) {
        auto dialog = std::make_shared<AboutDialog>(tk, tk.new_path(main_window, "about"));
        tk.call({"toplevel", dialog->top_});
        tk::tie_to_window(tk, dialog->top_, dialog);
        try {
            dialog->build(main_window, icon_png);
        } catch (...) {
            dialog->close();  // never leave a half-built window holding the grab
            throw;
        }
        return dialog;
    }

    const std::string& top() const noexcept { return top_; }

    // The check makes a repeated call harmless: once the window has gone, close does nothing.
    void close() {
        if (tk_.exists(top_)) {
            tk_.call({"destroy", top_});
        }
    }

  private:
    void build(const std::string& main_window, const std::filesystem::path& icon_png);

    tk::Interp& tk_;
    std::string top_;
    // The label refers to the picture by name, so the object stays here for as long as the dialog;
    // it is empty when no icon was loaded.
    std::optional<tk::Photo> image_;  // the dialog's _about_icon_image
    tk::Command close_cmd_;
};

// The body is a grid: the icon fills column 0 over rows 0 to 2, the texts stand beside it in
// column 1, the separator spans both columns in row 3 and OK sits in row 4.
void AboutDialog::build(const std::string& main_window, const std::filesystem::path& icon_png) {
    tk::Interp& tk = tk_;
    const std::string& top = top_;
    tk.call({"wm", "title", top, std::string("About ") + APP_NAME});
    tk.call({"wm", "resizable", top, 0, 0});
    tk.call({"wm", "transient", top, main_window});
    hold_modal_grab(tk, top);
    tk::apply_tk_app_icon(tk, top);

    const std::string body = top + ".body";
    tk.call({"ttk::frame", body, "-padding", 20});
    tk.call({"grid", body, "-row", 0, "-column", 0, "-sticky", "nsew"});
    tk.call({"grid", "columnconfigure", body, 1, "-weight", 1});

    // The picture has its own try block so that a bad file costs the icon and not the dialog. The
    // error_code form of exists reports trouble as false instead of throwing.
    try {
        std::error_code ec;
        if (std::filesystem::exists(icon_png, ec)) {
            // Subsampling keeps every third pixel in both directions, so a picture 96 pixels wide
            // becomes 32 wide.
            image_.emplace(tk::Photo::from_file(tk, icon_png.string()).subsample(3));
            const std::string icon = body + ".icon";
            tk.call({"ttk::label", icon, "-image", image_->name()});
            tk.call({"grid", icon, "-row", 0, "-column", 0, "-rowspan", 3, "-sticky", "n", "-padx",
                     tk::Obj::list({0, 18})});
        }
    } catch (const std::exception&) {
        // No icon, no message.
    }
    tk.call({"ttk::label", body + ".name", "-text", APP_NAME, "-font",
             tk::use_font(tk, ABOUT_TITLE_FONT), "-style", tk::style_name("primary", "TLabel")});
    tk.call({"grid", body + ".name", "-row", 0, "-column", 1, "-sticky", "w"});

    const std::string badges = body + ".badges";
    tk.call({"ttk::frame", badges});
    tk.call(
        {"grid", badges, "-row", 1, "-column", 1, "-sticky", "w", "-pady", tk::Obj::list({8, 6})});
    tk.call({"ttk::label", badges + ".version", "-text", std::string("Версия ") + APP_VERSION,
             "-style", tk::style_name("primary inverse", "TLabel"), "-padding",
             tk::Obj::list({9, 5})});
    tk.call({"pack", badges + ".version", "-side", "left", "-padx", tk::Obj::list({0, 6})});
    tk.call({"ttk::label", badges + ".build", "-text", std::string("Сборка ") + APP_BUILD_DATE,
             "-style", tk::style_name("secondary inverse", "TLabel"), "-padding",
             tk::Obj::list({9, 5})});
    tk.call({"pack", badges + ".build", "-side", "left"});

    tk.call({"ttk::label", body + ".description", "-text",
             "Удалённый прозрачный COM-порт для WT32 RS485 bridge.", "-style",
             tk::style_name("secondary", "TLabel")});
    tk.call({"grid", body + ".description", "-row", 2, "-column", 1, "-sticky", "w", "-pady",
             tk::Obj::list({3, 0})});

    tk.call({"ttk::separator", body + ".separator", "-orient", "horizontal"});
    tk.call({"grid", body + ".separator", "-row", 3, "-column", 0, "-columnspan", 2, "-sticky",
             "ew", "-pady", tk::Obj::list({16, 10})});

    // Made before the button, whose -command needs its name, and kept in a member because the
    // button stores nothing but that name.
    close_cmd_ = tk::weak_command(tk, shared_from_this(), &AboutDialog::close);
    tk.call({"ttk::button", body + ".ok", "-text", "OK", "-style",
             tk::style_name("primary", "TButton"), "-padding", tk::Obj::list({18, 7}), "-command",
             close_cmd_.name()});
    tk.call({"grid", body + ".ok", "-row", 4, "-column", 1, "-sticky", "e"});
    tk.bind(top, "<Escape>", close_cmd_);

    // Pending layout is finished first, so that the dialog has its real size when it is centred.
    tk.update_idletasks();
    tk::center_over(tk, top, main_window);
}

}  // namespace

void show_about(tk::Interp& tk, const std::string& main_window,
                const std::filesystem::path& icon_png) {
    // The path is copied out before the temporary shared_ptr goes; after that the tie to the
    // window keeps the dialog. Waiting for a window that no longer exists is a Tcl error, hence
    // the check below.
    const std::string top = AboutDialog::create(tk, main_window, icon_png)->top();
    // Building ran idle tasks, which may already have closed the program's windows.
    if (tk.exists(top)) {
        tk.call({"tkwait", "window", top});
    }
}

}  // namespace portolan
