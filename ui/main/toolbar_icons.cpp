/*
 * Draws the toolbar pictures as sequences of solid boxes and keeps the finished Tk images by name.
 * Every pen primitive ends in the one fill callback given to the pen, so a single drawing table
 * serves both looks: icon() passes the colours through unchanged, while disabled_icon() turns each
 * into a grey first. Both look in their own map, paint a local image on a miss and move it into
 * the map only once it is complete. Map entries stay put when others are added, so references
 * handed out earlier remain valid as long as the cache lives.
 */
#include "ui/main/toolbar_icons.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace portolan {

void IconPen::point(int x, int y, std::string_view color, int size) {
    fill_(color, x, y, x + size, y + size);
}

void IconPen::rect(int x1, int y1, int x2, int y2, std::string_view color) {
    fill_(color, x1, y1, x2, y2);
}

// The boxes are half-open, so the far edges sit at x2 - 1 and y2 - 1: a frame to 14 has its last
// column at 13. Corners are filled twice in the same colour.
void IconPen::outline(int x1, int y1, int x2, int y2, std::string_view color) {
    rect(x1, y1, x2, y1 + 1, color);
    rect(x1, y2 - 1, x2, y2, color);
    rect(x1, y1, x1 + 1, y2, color);
    rect(x2 - 1, y1, x2, y2, color);
}

// dy is kept negative so that err can balance both axes in one sum. For (6, 9) to (10, 7), dx = 4,
// dy = -2 and err starts at 2; the points are (6, 9), (7, 8), (8, 8), (9, 7), (10, 7).
void IconPen::line(int x0, int y0, int x1, int y1, std::string_view color, int size) {
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (true) {
        point(x0, y0, color, size);
        // Tested after the stamp, so a line whose ends coincide still paints one point.
        if (x0 == x1 && y0 == y1) {
            return;
        }
        // Taken once before either update: both tests must judge the same error, and when both
        // pass the step is diagonal.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// Later fills cover earlier ones, so the order within a branch matters. Points grow right and down
// from their corner, so a stroke of size 2 may start at 14 at most to stay inside the 16 pixels.
void paint_toolbar_icon(const std::string& name, IconPen& p) {
    if (name == "add") {
        p.rect(7, 3, 10, 13, "#249a3d");
        p.rect(3, 7, 14, 10, "#249a3d");
    } else if (name == "edit") {
        p.line(3, 12, 11, 4, "#315fb8", 2);
        p.rect(10, 3, 13, 6, "#f0b43a");
        p.point(2, 13, "#333333", 2);
    } else if (name == "delete") {
        p.line(4, 4, 12, 12, "#c93232", 2);
        p.line(12, 4, 4, 12, "#c93232", 2);
    } else if (name == "copy") {
        p.outline(5, 3, 13, 11, "#315fb8");
        p.outline(3, 5, 11, 13, "#315fb8");
        p.rect(6, 6, 10, 7, "#315fb8");
        p.rect(6, 9, 9, 10, "#315fb8");
    } else if (name == "paste") {
        p.outline(4, 4, 12, 13, "#6b4bb8");
        // Painted after the frame, to cover the middle of its top edge at y = 4.
        p.rect(6, 2, 10, 5, "#f0b43a");
        p.line(7, 8, 10, 8, "#1f9d55", 2);
        p.line(10, 8, 8, 6, "#1f9d55", 2);
        p.line(10, 8, 8, 10, "#1f9d55", 2);
    } else if (name == "start") {
        for (int y = 3; y <= 12; ++y) {
            // Row widths grow from 1 at y = 3 to 6 at y = 8, then shrink from 5 to 2 at y = 12,
            // forming a triangle that points right.
            const int w = y <= 8 ? y - 2 : 14 - y;
            p.rect(4, y, 4 + std::max(1, w), y + 1, "#1f9d55");
        }
    } else if (name == "stop") {
        p.rect(4, 4, 12, 12, "#c93232");
    } else if (name == "check") {
        p.line(3, 8, 6, 11, "#1f7a3a", 2);
        p.line(6, 11, 13, 4, "#1f7a3a", 2);
        p.outline(2, 2, 14, 14, "#315fb8");
    } else if (name == "pair") {
        p.outline(2, 4, 8, 10, "#6b4bb8");
        p.outline(8, 6, 14, 12, "#6b4bb8");
        p.line(6, 9, 10, 7, "#6b4bb8", 1);
    } else if (name == "refresh") {
        p.line(4, 5, 11, 5, "#2368c4", 2);
        p.line(11, 5, 9, 3, "#2368c4", 2);
        p.line(11, 5, 9, 7, "#2368c4", 2);
        p.line(12, 11, 5, 11, "#2368c4", 2);
        p.line(5, 11, 7, 9, "#2368c4", 2);
        p.line(5, 11, 7, 13, "#2368c4", 2);
    } else if (name == "save") {
        p.rect(3, 2, 13, 14, "#2f65b0");
        p.rect(5, 3, 11, 6, "#dbe7ff");
        p.rect(5, 9, 11, 13, "#f5f5f5");
        // Takes over column 10 from the pale box above, which must be painted first.
        p.rect(10, 3, 12, 6, "#7c8ca8");
    } else if (name == "log") {
        p.outline(3, 2, 13, 14, "#4a6fa5");
        p.rect(5, 4, 11, 5, "#4a6fa5");
        p.rect(5, 7, 11, 8, "#4a6fa5");
        p.rect(5, 10, 9, 11, "#4a6fa5");
        p.point(11, 10, "#1f9d55", 2);
    } else if (name == "import") {
        p.outline(3, 2, 13, 14, "#4a6fa5");
        p.line(8, 4, 8, 11, "#1f7a3a", 2);
        p.line(5, 8, 8, 11, "#1f7a3a", 2);
        p.line(11, 8, 8, 11, "#1f7a3a", 2);
        p.rect(5, 12, 11, 14, "#4a6fa5");
    } else if (name == "export") {
        p.outline(3, 2, 13, 14, "#4a6fa5");
        p.line(8, 11, 8, 4, "#2368c4", 2);
        p.line(5, 7, 8, 4, "#2368c4", 2);
        p.line(11, 7, 8, 4, "#2368c4", 2);
        p.rect(5, 12, 11, 14, "#4a6fa5");
    } else if (name == "about") {
        p.outline(3, 2, 13, 14, "#315fb8");
        p.rect(7, 6, 10, 12, "#315fb8");
        p.point(7, 3, "#315fb8", 3);
    } else if (name == "tray") {
        p.rect(2, 4, 14, 12, "#4a6fa5");
        p.rect(4, 6, 12, 10, "#dbe7ff");
        p.rect(10, 11, 14, 14, "#4a6fa5");
        p.point(12, 12, "#5cc05c", 2);
    } else if (name == "exit") {
        p.rect(3, 3, 10, 13, "#7a7a7a");
        p.line(8, 8, 14, 8, "#c93232", 2);
        p.line(12, 6, 14, 8, "#c93232", 2);
        p.line(12, 10, 14, 8, "#c93232", 2);
    } else if (name == "cancel") {
        p.line(4, 4, 12, 12, "#777777", 2);
        p.line(12, 4, 4, 12, "#777777", 2);
    } else {
        p.outline(3, 3, 13, 13, "#444444");
    }
}

std::string disabled_color(std::string_view color) {
    // Text of any other shape, such as a colour name, is returned unchanged.
    if (color.size() != 7 || color[0] != '#') {
        return std::string(color);
    }
    const auto channel = [&](std::size_t at) {
        return std::stoi(std::string(color.substr(at, 2)), nullptr, 16);
    };
    // The weights add up to 1000, so luma stays within 0 to 255 and the grey within 150 to 235.
    // "#c93232" gives luma 95 and grey 181, hence "#b5b5b5".
    const int luma = (299 * channel(1) + 587 * channel(3) + 114 * channel(5)) / 1000;
    // Kept well above the text's grey, so the picture reads as switched off, not as dark.
    const int grey = 150 + luma * (235 - 150) / 255;
    // Room for "#", six hex digits and the terminating null.
    char out[8];
    std::snprintf(out, sizeof out, "#%02x%02x%02x", grey, grey, grey);
    return out;
}

const tk::Photo& ToolbarIconCache::disabled_icon(const std::string& name) {
    if (auto found = disabled_icons_.find(name); found != disabled_icons_.end()) {
        return found->second;
    }
    tk::Photo image(tk_, 16, 16);
    // The pen refers to the local image, so all painting has to finish before the image is moved
    // into the map.
    IconPen pen([&image](std::string_view color, int left, int top, int right, int bottom) {
        image.put(disabled_color(color), left, top, right, bottom);
    });
    paint_toolbar_icon(name, pen);
    return disabled_icons_.emplace(name, std::move(image)).first->second;
}

const tk::Photo& ToolbarIconCache::icon(const std::string& name) {
    if (auto found = toolbar_icons.find(name); found != toolbar_icons.end()) {
        return found->second;
    }
    tk::Photo image(tk_, 16, 16);
    IconPen pen([&image](std::string_view color, int left, int top, int right, int bottom) {
        image.put(color, left, top, right, bottom);
    });
    paint_toolbar_icon(name, pen);
    return toolbar_icons.emplace(name, std::move(image)).first->second;
}

}  // namespace portolan
