// The event log panel under the status bar: showing and hiding it, and growing or shrinking the
// window by the panel's height.
#include <algorithm>
#include <utility>

#include "control/main/window_log_panel.h"

namespace portolan {

namespace {

constexpr int LOG_PANEL_MIN_GROWTH = 170;
constexpr int LOG_PANEL_EXTRA = 8;
constexpr int SCREEN_BOTTOM_MARGIN = 40;

// The width to ask for: what the window and its content ask for, but never so wide that the
// frame's right edge passes the screen's (the panel's own request alone is wider than a small
// screen), and never narrower than the window is now. The window keeps its left edge.
int window_width(const WindowMetrics& m) {
    int wanted = std::max(m.requested_width, m.min_width);
    if (m.screen_width > 0) {
        const int frame_extra = std::max(0, m.frame_width - m.width);
        wanted = std::min(wanted, m.screen_width - std::max(0, m.root_x) - frame_extra);
    }
    return std::max(m.width, wanted);
}

}  // namespace

void WindowLogPanel::toggle_log_panel() {
    log_collapsed = !log_collapsed;
    _apply_log_panel_state();
}

void WindowLogPanel::_apply_log_panel_state() {
    MainWindowView* window = window_;
    if (window == nullptr) {
        return;
    }
    if (log_collapsed) {
        _resize_for_log_panel(false);
        window->place_log_panel(false);
        window->set_log_toggle_text("Показать журнал");
    } else {
        window->place_log_panel(true);
        window->set_log_toggle_text("Скрыть журнал");
        _resize_for_log_panel(true);
    }
}

void WindowLogPanel::_resize_for_log_panel(bool expand) {
    MainWindowView* window = window_;
    if (window == nullptr) {
        return;
    }
    // What the last opening added is given back once, by the closing right after it, and an
    // opening that leaves the size alone (maximised, or its size unknown) leaves nothing to give
    // back: a closing after a later restore would take it from the window's own height.
    const int added = std::exchange(log_panel_height_delta, 0);
    const std::optional<WindowMetrics> m = window->window_metrics();
    if (!m || m->zoomed) {
        return;
    }
    const int width = window_width(*m);
    const int height = std::max(m->height, m->min_height);
    // What the window manager's frame (title bar, borders) adds to the window's height: the
    // margin is kept below the frame's lower edge, not below the window's inner area.
    const int frame_extra = std::max(0, m->frame_height - m->height);
    int new_height = height;
    if (expand) {
        const int delta =
            std::max(LOG_PANEL_MIN_GROWTH, m->panel_requested_height + LOG_PANEL_EXTRA);
        const int max_height =
            std::max(m->min_height, m->screen_height - SCREEN_BOTTOM_MARGIN - frame_extra);
        new_height = std::min(height + delta, max_height);
        // What the window really grew by: cut at the screen, it is less than the panel asked
        // for, and closing must not take back more than opening gave.
        log_panel_height_delta = std::max(0, new_height - height);
    } else {
        if (added <= 0) {
            return;
        }
        new_height = std::max(m->min_height, height - added);
    }
    if (new_height == height) {
        return;
    }
    std::string geometry = std::to_string(width) + "x" + std::to_string(new_height);
    if (expand) {
        // root_y is the frame's top, which a geometry's "+x+y" places.
        int y = m->root_y;
        const int bottom_limit = m->screen_height - SCREEN_BOTTOM_MARGIN;
        const int outer_height = new_height + frame_extra;
        if (y + outer_height > bottom_limit) {
            y = std::max(0, bottom_limit - outer_height);
        }
        geometry += "+" + std::to_string(m->root_x) + "+" + std::to_string(y);
    }
    window->set_window_geometry(geometry);
}

void WindowLogPanel::_show_counts(const std::vector<TableRow>& lines, bool unsaved) {
    MainWindowView* window = window_;
    if (window == nullptr) {
        return;
    }
    const std::size_t total = lines.size();
    const auto online = static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [](const TableRow& line) { return line.tag == RowTag::online; }));
    const std::size_t offline = total - online;
    window->set_badges("Всего: " + std::to_string(total), "Подключено: " + std::to_string(online),
                       "Отключено: " + std::to_string(offline));
    window->set_status_text(
        "Портов: " + std::to_string(total) + " | подключено: " + std::to_string(online) +
        " | отключено: " + std::to_string(offline) + (unsaved ? " | настройки не сохранены" : ""));
}

}  // namespace portolan
