// The application icon as plain pixels: loading, the built-in stand-in and scaling.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace portolan::platform {

// Row-major pixels, each 0xAARRGGBB.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// The PNG file's pixels (straight alpha), or nothing when the file is missing, unreadable, not a
// PNG, or larger than an icon can sensibly be (1024 pixels a side).
std::optional<IconImage> load_png_icon(const std::filesystem::path& path);

// The generic application icon used when the program's own icon cannot be read: a small window
// drawn in straight alpha.
IconImage stock_app_icon();

// `icon` resampled to width x height (area averaging when shrinking), with premultiplied alpha.
// Sizes below 1 count as 1.
IconImage scale_icon_premultiplied(const IconImage& icon, int width, int height);

}  // namespace portolan::platform
