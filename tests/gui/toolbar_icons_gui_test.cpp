// The toolbar picture cache in a real Tk: painted once per name, the same image afterwards, and the
// photo's pixels exactly those of the drawing.
#include <gtest/gtest.h>

#include "tests/gui/harness.h"
#include "ui/main/toolbar_icons.h"

namespace portolan::test {
namespace {

// The pixel test walks this list, so a name left out of it is not compared.
const char* const kNames[] = {"add",   "edit", "delete",  "copy",   "paste", "start",  "stop",
                              "check", "pair", "refresh", "save",   "log",   "import", "export",
                              "about", "tray", "exit",    "cancel", "other"};

class ToolbarIcons : public TkTest {};

TEST_F(ToolbarIcons, PaintedOnceAndCached) {
    ToolbarIconCache cache(tk());
    const tk::Photo& add = cache.icon("add");
    // Counted after the first request, so whatever images that paint made are already included; an
    // equal count later means the second request created none.
    const std::size_t images = tk().split_list(tk().call_obj({"image", "names"})).size();
    const tk::Photo& again = cache.icon("add");
    EXPECT_EQ(&add, &again);
    EXPECT_EQ(tk().split_list(tk().call_obj({"image", "names"})).size(), images);
    EXPECT_EQ(add.width(), 16);
    EXPECT_EQ(add.height(), 16);
    // Names are matched exactly: "Add" and the empty name each get an entry of their own, which
    // with "add" makes the size of 3 checked below.
    EXPECT_NE(&cache.icon("Add"), &add);
    EXPECT_NE(&cache.icon(""), &cache.icon("Add"));
    EXPECT_EQ(cache.size(), 3u);
}

TEST_F(ToolbarIcons, PhotoPixelsMatchTheDrawing) {
    ToolbarIconCache cache(tk());
    const std::string strip = tk().new_path(".", "strip");
    tk().call({"frame", strip, "-background", "#ffffff"});
    tk().call({"pack", strip});
    for (const char* name : kNames) {
        // An empty string marks a pixel the drawing never touched; where rectangles overlap, the
        // later colour replaces the earlier.
        std::string expected[16][16];
        // Right and bottom edges are exclusive: a rectangle of 2, 3, 5, 4 fills x 2 to 4 on row 3
        // alone. The array is indexed directly, so coordinates must stay within 0 to 16.
        IconPen pen([&](std::string_view c, int l, int t, int r, int b) {
            for (int y = t; y < b; ++y) {
                for (int x = l; x < r; ++x) {
                    expected[y][x] = std::string(c);
                }
            }
        });
        paint_toolbar_icon(name, pen);
        const tk::Photo& photo = cache.icon(name);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool clear = tk().call({photo.name(), "transparency", "get", x, y}) == "1";
                ASSERT_EQ(clear, expected[y][x].empty()) << name << " " << x << "," << y;
                if (!clear) {
                    unsigned r = 0, g = 0, b = 0;
                    // Tk answers with decimal channels, so "#ff8000" has to become "255 128 0"
                    // before the two can be compared.
                    std::sscanf(expected[y][x].c_str(), "#%02x%02x%02x", &r, &g, &b);
                    ASSERT_EQ(tk().call({photo.name(), "get", x, y}),
                              std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b))
                        << name << " " << x << "," << y;
                }
            }
        }
        const std::string label = tk().new_path(strip, "icon");
        tk().call({"label", label, "-image", photo.name(), "-background", "#ffffff"});
        tk().call({"pack", label, "-side", "left", "-padx", 2, "-pady", 2});
    }
    screenshot(tk(), ".", "toolbar_icons");
}

}  // namespace
}  // namespace portolan::test
