/*
 * Sets a window's icon from two files in turn, first the ICO and then the PNG, each step on its
 * own so that one failing does not stop the other.
 */
#include "ui/tk/app_icon.h"

#include <memory>
#include <system_error>

#include "app/paths.h"
#include "ui/tk/photo.h"

namespace portolan::tk {

namespace {

// The error_code form does not throw: a path that cannot be examined counts as missing, and so
// does a directory.
bool file_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

void apply_tk_app_icon(Interp& tk, const std::string& window) {
    apply_tk_app_icon(tk, window, app_icon_ico_path(), app_icon_png_path());
}

void apply_tk_app_icon(Interp& tk, const std::string& window, const std::filesystem::path& ico,
                       const std::filesystem::path& png) {
    try {
        if (file_exists(ico)) {
            tk.call({"wm", "iconbitmap", window, "-default", ico.string()});
        }
    } catch (const std::exception&) {
        // X11 window managers take no ICO bitmaps; the PNG below is what they show.
    }
    try {
        if (file_exists(png)) {
            // Handed to keep_alive only after Tk has accepted it; if the call throws, the local
            // pointer releases the photo.
            auto photo = std::make_shared<Photo>(Photo::from_file(tk, png.string()));
            tk.call({"wm", "iconphoto", window, "-default", photo->name()});
            tk.keep_alive(window, std::move(photo));
        }
    } catch (const std::exception&) {
    }
}

}  // namespace portolan::tk
