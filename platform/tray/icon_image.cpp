/*
 * Supplies the icon as 32-bit pixels, read from a PNG or drawn by fixed rules, and resamples it to
 * a requested size. Loading and drawing give straight alpha; scaling converts to premultiplied
 * alpha as it averages. A scaled icon must therefore not be scaled again, or its colours would be
 * multiplied by alpha twice.
 */
#include "platform/tray/icon_image.h"

#include <png.h>

#include <algorithm>
#include <bit>

namespace portolan::platform {
namespace {

constexpr int kMaxSide = 1024;

std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace

std::optional<IconImage> load_png_icon(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return std::nullopt;
    }
    // The header is already read but no pixels are, so this check bounds the buffer below to 1024
    // x 1024 x 4 bytes, or 4 MiB.
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide ||
        image.height > kMaxSide) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Byte order in memory that reads as 0xAARRGGBB in a native 32-bit word.
    image.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    IconImage icon;
    icon.width = static_cast<int>(image.width);
    icon.height = static_cast<int>(image.height);
    icon.pixels.resize(static_cast<std::size_t>(icon.width) * icon.height);
    // A row stride of 0 means tightly packed rows, which is how `pixels` is sized and indexed.
    if (!png_image_finish_read(&image, nullptr, icon.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return icon;
}

IconImage stock_app_icon() {
    constexpr int side = 32;
    const std::uint32_t frame = argb(255, 0x1f, 0x4e, 0x79);
    const std::uint32_t body = argb(255, 0xff, 0xff, 0xff);
    const std::uint32_t line = argb(255, 0x9f, 0xb4, 0xc8);
    IconImage icon{side, side, std::vector<std::uint32_t>(side * side, 0)};
    for (int y = 3; y <= 28; ++y) {
        for (int x = 2; x <= 29; ++x) {
            // The top edge is seven rows thick and forms the title bar; the other edges are two
            // pixels. Pixels outside the loops keep the value 0, fully transparent.
            const bool edge = y <= 9 || y >= 27 || x <= 3 || x >= 28;
            const bool text = !edge && (y == 14 || y == 18 || y == 22) && x >= 7 && x <= 24;
            icon.pixels[y * side + x] = edge ? frame : text ? line : body;
        }
    }
    return icon;
}

IconImage scale_icon_premultiplied(const IconImage& icon, int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    IconImage out{width, height, std::vector<std::uint32_t>(std::size_t(width) * height, 0)};
    if (icon.width <= 0 || icon.height <= 0) {
        return out;
    }
    for (int y = 0; y < height; ++y) {
        // The source rows and columns this pixel covers; at least one when enlarging.
        const int y0 = y * icon.height / height;
        // Shrinking 32 rows to 24, row 0 covers source row 0 only, and row 2 covers rows 2 and 3
        // (64/24 = 2 up to 96/24 = 4). Each span ends where the next starts, so no source row is
        // skipped or counted twice.
        const int y1 = std::max(y0 + 1, (y + 1) * icon.height / height);
        for (int x = 0; x < width; ++x) {
            const int x0 = x * icon.width / width;
            const int x1 = std::max(x0 + 1, (x + 1) * icon.width / width);
            std::uint64_t a = 0, r = 0, g = 0, b = 0, n = 0;
            for (int sy = y0; sy < y1; ++sy) {
                for (int sx = x0; sx < x1; ++sx) {
                    const std::uint32_t p = icon.pixels[std::size_t(sy) * icon.width + sx];
                    const std::uint32_t pa = p >> 24;
                    a += pa;
                    // Weighting by alpha keeps the hidden colour of transparent pixels from
                    // bleeding into the edges.
                    r += ((p >> 16) & 0xff) * pa;
                    g += ((p >> 8) & 0xff) * pa;
                    b += (p & 0xff) * pa;
                    ++n;
                }
            }
            const auto channel = [&](std::uint64_t sum) {
                // Divides by the pixel count and by 255 in one step, so rounding happens once. A
                // single pixel of channel 200 and alpha 128 gives (25600 + 127) / 255 = 100.
                return static_cast<std::uint32_t>((sum + n * 127) / (n * 255));
            };
            out.pixels[std::size_t(y) * width + x] = argb(
                static_cast<std::uint32_t>((a + n / 2) / n), channel(r), channel(g), channel(b));
        }
    }
    return out;
}

}  // namespace portolan::platform
