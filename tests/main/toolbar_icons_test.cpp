// The toolbar picture painter: primitives, the drawing table's geometry (on a software raster,
// no display needed).
#include "ui/main/toolbar_icons.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace portolan {
namespace {

const char* const kNames[] = {"add",    "edit",   "delete", "copy",    "paste", "start",
                              "stop",   "check",  "pair",   "refresh", "save",  "log",
                              "import", "export", "about",  "tray",    "exit",  "cancel"};

struct Fill {
    std::string color;
    int left, top, right, bottom;
};

// A 16 x 16 picture painted through the same fills as a photo image; "" is transparent.
struct Raster {
    // Every pixel starts as an empty text; spelled without "{}", on which Clang 14 crashes.
    std::array<std::array<std::string, 16>, 16> px;
    std::vector<Fill> fills;
    IconPen pen() {
        return IconPen([this](std::string_view c, int l, int t, int r, int b) {
            fills.push_back({std::string(c), l, t, r, b});
            ASSERT_TRUE(l >= 0 && t >= 0 && r <= 16 && b <= 16)
                << l << "," << t << "," << r << "," << b;
            for (int y = t; y < b; ++y) {
                for (int x = l; x < r; ++x) {
                    px[y][x] = std::string(c);
                }
            }
        });
    }
    static Raster of(const std::string& name) {
        Raster r;
        IconPen p = r.pen();
        paint_toolbar_icon(name, p);
        return r;
    }
};

TEST(IconPen, LinesStampEveryStepIncludingBothEnds) {
    Raster r;
    IconPen p = r.pen();
    p.line(5, 5, 5, 5, "#000000", 2);
    ASSERT_EQ(r.fills.size(), 1u);
    EXPECT_EQ(r.fills[0].right, 7);

    r.fills.clear();
    p.line(4, 4, 12, 12, "#c93232", 2);
    ASSERT_EQ(r.fills.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(r.fills[i].left, 4 + i);
        EXPECT_EQ(r.fills[i].top, 4 + i);
    }

    r.fills.clear();
    p.line(7, 8, 10, 8, "#1f9d55", 2);
    ASSERT_EQ(r.fills.size(), 4u);
    EXPECT_EQ(r.fills.front().left, 7);
    EXPECT_EQ(r.fills.back().left, 10);
    EXPECT_EQ(r.fills.back().right, 12);

    r.fills.clear();  // steep and backwards lines take max(|dx|, |dy|) + 1 steps
    p.line(12, 11, 5, 11, "#2368c4");
    EXPECT_EQ(r.fills.size(), 8u);
    r.fills.clear();
    p.line(6, 11, 13, 4, "#1f7a3a");
    EXPECT_EQ(r.fills.size(), 8u);
}

TEST(ToolbarPictures, TableGeometry) {
    // Default frame for unknown names, other letter cases and the empty name.
    for (const char* other : {"Add", "", "whatever"}) {
        Raster r = Raster::of(other);
        ASSERT_EQ(r.fills.size(), 4u) << other;
        for (int i = 3; i <= 12; ++i) {
            EXPECT_EQ(r.px[3][i], "#444444");
            EXPECT_EQ(r.px[12][i], "#444444");
            EXPECT_EQ(r.px[i][3], "#444444");
            EXPECT_EQ(r.px[i][12], "#444444");
            EXPECT_EQ(r.px[13][i], "");
            EXPECT_EQ(r.px[i][13], "");
        }
    }
    Raster del = Raster::of("delete");  // band from (4, 4) to (13, 13)
    EXPECT_EQ(del.px[4][4], "#c93232");
    EXPECT_EQ(del.px[13][13], "#c93232");
    EXPECT_EQ(del.px[3][3], "");
    Raster about = Raster::of("about");
    for (int y = 3; y <= 11; ++y) {
        for (int x = 7; x <= 9; ++x) {
            EXPECT_EQ(about.px[y][x], "#315fb8") << x << "," << y;
        }
    }
    Raster check = Raster::of("check");
    EXPECT_EQ(check.px[4][14], "#1f7a3a");
    EXPECT_EQ(check.px[5][14], "#1f7a3a");
    EXPECT_EQ(check.px[5][13], "#315fb8");  // the frame is painted over the mark
    EXPECT_EQ(Raster::of("refresh").fills.size(), 28u);
    EXPECT_EQ(Raster::of("start").fills.size(), 10u);

    for (const char* name : kNames) {
        Raster r = Raster::of(name);
        bool column15 = false;
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(r.px[0][i], "") << name;
            EXPECT_EQ(r.px[1][i], "") << name;
            EXPECT_EQ(r.px[15][i], "") << name;
            EXPECT_EQ(r.px[i][0], "") << name;
            EXPECT_EQ(r.px[i][1], "") << name;
            column15 = column15 || !r.px[i][15].empty();
        }
        EXPECT_EQ(column15, std::string(name) == "exit") << name;
    }
}

}  // namespace
}  // namespace portolan
