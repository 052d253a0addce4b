// Styled and wide rectangle outlines, pixel by pixel on a small frame
// buffer.
#include "editor/graphics/graphdrv_styled.h"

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

} // namespace
