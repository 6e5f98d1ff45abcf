// Gives a Tk window the application icon.
#pragma once

#include <filesystem>
#include <string>

#include "ui/tk/interp.h"

namespace portolan::tk {

// When the ICO file exists it becomes the window's default icon bitmap; then, when the PNG file
// exists, it is loaded as a photo image and set as the icon photo of this window and of the
// windows created after it, and kept alive as long as the window. A missing file or a failure of
// either step is ignored and the next step still runs.
void apply_tk_app_icon(Interp& tk, const std::string& window);
void apply_tk_app_icon(Interp& tk, const std::string& window, const std::filesystem::path& ico,
                       const std::filesystem::path& png);

}  // namespace portolan::tk
