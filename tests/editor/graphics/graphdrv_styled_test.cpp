// Styled and wide rectangle outlines, pixel by pixel on a small frame
// buffer.
#include "editor/graphics/graphdrv_styled.h"

#include "editor/graphics/graphdrv.h"
#include "raster_test_util.h"

#include <gtest/gtest.h>

using namespace rastertest;

namespace {

using Rows = std::map<int, std::vector<std::pair<int, int>>>;

TEST(StyledRect, Patterns) {
    // The edge pattern starts at each edge's beginning; the bottom-right
    // corner is closed whatever the pattern.
    const std::vector<std::pair<int, int>> side = {{0, 0}, {19, 19}};
    struct Row {
        const char *name;
        int style;
        int lineWidth;
        Rows rows;
    };
    const std::vector<std::pair<int, int>> dashes = {{0, 5}, {13, 18}, {19, 19}};
    const std::vector<Row> rows = {
        {"dash", 1, 1, {{0, dashes}, {1, side}, {2, side}, {3, side}, {4, side}, {5, side}, {7, dashes}}},
        {"width 0 is width 1", 1, 0, {{0, dashes}, {1, side}, {2, side}, {3, side}, {4, side}, {5, side}, {7, dashes}}},
        {"dot", 2, 1,
         {{0, {{0, 1}, {5, 6}, {10, 11}, {15, 16}, {19, 19}}}, {1, side}, {5, side}, {6, side},
          {7, {{0, 1}, {5, 6}, {10, 11}, {15, 16}, {19, 19}}}}},
        {"dash-dot", 3, 1,
         {{0, {{0, 5}, {8, 9}, {12, 17}, {19, 19}}}, {1, side}, {2, side}, {3, side}, {4, side}, {5, side},
          {7, {{0, 5}, {8, 9}, {12, 17}, {19, 19}}}}},
        {"dash-dot-dot", 4, 1,
         {{0, {{0, 5}, {8, 9}, {12, 13}, {16, 19}}}, {1, side}, {2, side}, {3, side}, {4, side}, {5, side},
          {7, {{0, 5}, {8, 9}, {12, 13}, {16, 19}}}}},
        {"no line", 8, 1, {}},
        {"an unknown style is solid", 5, 1,
         {{0, {{0, 19}}}, {1, side}, {2, side}, {3, side}, {4, side}, {5, side}, {6, side}, {7, {{0, 19}}}}},
        {"style 255 is solid", 255, 1,
         {{0, {{0, 19}}}, {1, side}, {2, side}, {3, side}, {4, side}, {5, side}, {6, side}, {7, {{0, 19}}}}},
        {"solid width 3", 0, 3,
         {{0, {{0, 19}}}, {1, {{0, 19}}}, {2, {{0, 19}}}, {3, {{0, 2}, {17, 19}}}, {4, {{0, 2}, {17, 19}}},
          {5, {{0, 19}}}, {6, {{0, 19}}}, {7, {{0, 19}}}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Canvas canvas(20, 8);
        G_DrawRect2(0, 0, 20, 8, kInk, row.style, row.lineWidth);
        const std::string failure = compare(canvas, gridOf(20, 8, row.rows), std::string("rect2_") + row.name);
        EXPECT_TRUE(failure.empty()) << failure;
    }
}

TEST(StyledRect, SizesOfPages) {
    // Empty and negative boxes draw nothing.
    for (const auto &[w, h] : {std::pair{0, 8}, std::pair{20, 0}, std::pair{-3, 8}, std::pair{20, -1}}) {
        Canvas canvas(20, 8);
        G_DrawRect2(0, 0, w, h, kInk, 0, 3);
        EXPECT_TRUE(compare(canvas, gridOf(20, 8, {}), "rect2_empty").empty()) << w << " x " << h;
    }
    // The largest box and width a page holds: the bands cover the screen,
    // and nothing is written outside it.
    Canvas canvas(20, 8);
    G_DrawRect2(-5, -5, 32767, 32767, kInk, 1, 255);
    Rows full;
    for (int y = 0; y < 8; ++y) full[y] = {{0, 19}};
    EXPECT_TRUE(compare(canvas, gridOf(20, 8, full), "rect2_huge").empty());
    // A box far outside the screen.
    Canvas other(20, 8);
    G_DrawRect2(32000, 32000, 32767, 32767, kInk, 3, 200);
    EXPECT_TRUE(compare(other, gridOf(20, 8, {}), "rect2_outside").empty());
}

// The ellipse in a box against the core ellipse it falls back to.
TEST(StyledOval, FallsBackToTheCoreEllipseAndDrawsRingsInward) {
    auto pixels = [](const Canvas &c) {
        std::vector<Color> out;
        for (int y = 0; y < c.height(); ++y)
            for (int x = 0; x < c.width(); ++x) out.push_back(c.at(x, y));
        return out;
    };
    constexpr Color R = 0x00FF0000;
    const auto core = [&](int fill, int border) {
        Canvas c(24, 16);
        __Ellipse(11, 7, 11, 7, static_cast<uint8_t>(fill), R, static_cast<uint8_t>(border), kInk, G_SetPixel);
        return pixels(c);
    };
    const auto plain = core(1, 1), filledOnly = core(1, 0);
    const struct {
        const char *name;
        int width, height, style, lineWidth;
        std::vector<Color> want; // empty: nothing drawn
    } cases[] = {
        {"style 0, width 1", 23, 15, 0, 1, plain},
        {"style 8 fills without a border", 23, 15, 8, 3, filledOnly},
        {"width 0", 0, 15, 0, 1, {}},
        {"height 1", 23, 1, 0, 1, {}},
        {"width 1", 1, 15, 0, 1, {}},
    };
    for (const auto &c : cases) {
        Canvas canvas(24, 16);
        G_Ellipse2(0, 0, c.width, c.height, 1, R, 1, kInk, c.style, c.lineWidth);
        if (c.want.empty())
            EXPECT_EQ(pixels(canvas), std::vector<Color>(24 * 16, kFill)) << c.name;
        else
            EXPECT_EQ(pixels(canvas), c.want) << c.name;
    }
    // A 2-pixel wide border: two rings, one pixel apart at the ends of both
    // axes, mirrored about the centre; no fill asked, none drawn.
    {
        Canvas canvas(24, 16);
        G_Ellipse2(0, 0, 23, 15, 0, R, 1, kInk, 0, 2);
        const struct {
            int x, y;
            Color want;
        } probes[] = {{11, 0, kInk}, {11, 1, kInk}, {11, 2, kFill}, {11, 14, kInk}, {11, 13, kInk}, {11, 12, kFill},
                      {0, 7, kInk},  {1, 7, kInk},  {2, 7, kFill},  {22, 7, kInk},  {21, 7, kInk},  {20, 7, kFill},
                      {11, 7, kFill}};
        for (const auto &p : probes) EXPECT_EQ(canvas.at(p.x, p.y), p.want) << p.x << "," << p.y;
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 23; ++x) {
                EXPECT_EQ(canvas.at(x, y), canvas.at(22 - x, y)) << x << "," << y;
                EXPECT_EQ(canvas.at(x, y), canvas.at(x, 14 - y)) << x << "," << y;
            }
    }
    // An unknown style draws every second column.
    {
        Canvas canvas(24, 16);
        drawOval2(11, 7, 11, 7, kInk, 5, 1);
        for (int x = 0; x < 24; ++x) {
            bool any = false;
            for (int y = 0; y < 16; ++y) any = any || canvas.at(x, y) == kInk;
            EXPECT_EQ(any, x % 2 == 0 && x <= 22) << x;
        }
    }
}

} // namespace
