// Gradient fills, the colour line and the farthest-corner distance, pixel
// by pixel on a small frame buffer.
#include "editor/graphics/graphdrv_gradient.h"

#include "common/uvector.h"
#include "editor/graphics/graphdrv.h"
#include "raster_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace rastertest;

namespace {

using Rows = std::map<int, std::vector<std::pair<int, int>>>;

GradientSpec spec(int kind, int angle, Color from, Color to, int centreX = 0, int centreY = 0) {
    GradientSpec g{};
    g.kind = static_cast<uint8_t>(kind);
    g.centreX = static_cast<uint8_t>(centreX);
    g.centreY = static_cast<uint8_t>(centreY);
    g.angle = static_cast<int16_t>(angle);
    g.colour1 = from;
    g.colour2 = to;
    return g;
}

// The pixels of the box as colours, row by row; every pixel outside it must
// have kept kFill.
std::vector<std::vector<Color>> boxPixels(const Canvas &canvas, int x, int y, int width, int height) {
    std::vector<std::vector<Color>> rows;
    for (int row = 0; row < canvas.height(); ++row) {
        for (int column = 0; column < canvas.width(); ++column) {
            const bool inside = column >= x && column < x + width && row >= y && row < y + height;
            if (!inside) {
                EXPECT_EQ(canvas.at(column, row), kFill) << "outside the box at " << column << "," << row;
            }
        }
    }
    for (int row = y; row < y + height; ++row) {
        std::vector<Color> line;
        for (int column = x; column < x + width; ++column) line.push_back(canvas.at(column, row));
        rows.push_back(line);
    }
    return rows;
}

std::vector<std::vector<Color>> columnsOf(const std::vector<Color> &columns, int height) {
    return std::vector<std::vector<Color>>(static_cast<size_t>(height), columns);
}

TEST(GradientFill, StraightLinearAndMirroredRectangles) {
    // Colour 2 itself is never reached by a linear fill; 360 draws as 0,
    // 180 exchanges the colours; a mirrored fill draws 0 and 180 alike and
    // fills the middle tenth with colour 2.
    const Color black = 0x000000, white = 0xFFFFFF, red = 0x0000FF, blue = 0xFF0000;
    const std::vector<Color> rising = {0x000000, 0x3F3F3F, 0x7F7F7F, 0xBFBFBF};
    const std::vector<Color> falling = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040};
    const std::vector<Color> mirrored = {0x0000FF, 0x3F00C0, 0x7F0080, 0xBF0040, 0xFF0000,
                                         0xFF0000, 0xBF0040, 0x7F0080, 0x3F00C0, 0x0000FF};
    struct Row {
        const char *name;
        GradientSpec g;
        int width, height;
        std::vector<std::vector<Color>> want;
    };
    const std::vector<Row> rows = {
        {"0 degrees", spec(0, 0, black, white), 4, 2, columnsOf(rising, 2)},
        {"360 degrees", spec(0, 360, black, white), 4, 2, columnsOf(rising, 2)},
        {"180 degrees", spec(0, 180, black, white), 4, 2, columnsOf(falling, 2)},
        {"90 degrees runs down the rows", spec(0, 90, black, white), 2, 4,
         {{0x000000, 0x000000}, {0x3F3F3F, 0x3F3F3F}, {0x7F7F7F, 0x7F7F7F}, {0xBFBFBF, 0xBFBFBF}}},
        {"270 degrees runs up the rows", spec(0, 270, black, white), 2, 4,
         {{0xFFFFFF, 0xFFFFFF}, {0xC0C0C0, 0xC0C0C0}, {0x808080, 0x808080}, {0x404040, 0x404040}}},
        {"mirrored 0 degrees", spec(2, 0, red, blue), 10, 2, columnsOf(mirrored, 2)},
        {"mirrored 180 degrees", spec(2, 180, red, blue), 10, 2, columnsOf(mirrored, 2)},
        {"mirrored 90 degrees", spec(2, 90, red, blue), 1, 10,
         {{0x0000FF}, {0x3F00C0}, {0x7F0080}, {0xBF0040}, {0xFF0000}, {0xFF0000}, {0xBF0040}, {0x7F0080},
          {0x3F00C0}, {0x0000FF}}},
        // Channels fall as well as rise, each truncated toward zero.
        {"falling channels", spec(0, 0, 0x10F020, 0x80114F), 2, 1, {{0x10F020, 0x488137}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Canvas canvas(16, 12);
        G_FillRectGradient(3, 1, row.width, row.height, &row.g);
        EXPECT_EQ(boxPixels(canvas, 3, 1, row.width, row.height), row.want);
    }
}

TEST(GradientFill, RoundedAndEllipticMirroredFills) {
    // Corner insets of a 4-pixel diameter on a 6 x 4 box: the outer columns
    // lose one row at each end. The mirrored rounded and elliptic columns
    // reach one row below the box.
    const Color a = 0x000000, b = 0x0000FF; // red from 0 to 255
    const Color s1 = 0x000055, s2 = 0x0000AA; // steps 1 and 2 of 3
    Canvas canvas(8, 8);
    const GradientSpec linear = spec(0, 0, a, b);
    G_FillRoundRectGradient(1, 1, 6, 4, 4, &linear);
    const std::map<char, Color> legend = {{'0', a},          {'1', 0x00002A}, {'2', 0x000055},
                                          {'3', 0x00007F}, {'4', 0x0000AA}, {'5', 0x0000D4}};
    const std::map<char, Color> steps = {{'0', a}, {'x', s1}, {'y', s2}};
    std::string failure = compare(canvas,
                                  {"........", //
                                   "..1234..", //
                                   ".012345.", //
                                   ".012345.", //
                                   "..1234..", //
                                   "........", //
                                   "........", //
                                   "........"},
                                  "gradient_roundrect_linear", legend);
    EXPECT_TRUE(failure.empty()) << failure;

    // The mirrored rounded rectangle and ellipse of one box agree here.
    struct Row {
        const char *name;
        std::function<void(const GradientSpec *)> fill;
        int angle;
        std::vector<std::string> want;
    };
    const std::vector<std::string> pairs = {"........", "..xyyx..", ".0xyyx0.", ".0xyyx0.",
                                            ".0xyyx0.", "..xyyx..", "........", "........"};
    const std::vector<Row> rows = {
        {"rounded", [](const GradientSpec *g) { G_FillRoundRectGradient(1, 1, 6, 4, 4, g); }, 180, pairs},
        {"ellipse", [](const GradientSpec *g) { G_FillEllipseGradient(1, 1, 6, 4, g); }, 0, pairs},
        // Rows of the ellipse stay within the box's width.
        {"ellipse rows", [](const GradientSpec *g) { G_FillEllipseGradient(1, 1, 4, 6, g); }, 90,
         {"........", "..00....", ".xxxx...", ".yyyy...", ".yyyy...", ".xxxx...", "..00....", "........"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Canvas mirrored(8, 8);
        const GradientSpec twice = spec(2, row.angle, a, b);
        row.fill(&twice);
        failure = compare(mirrored, row.want, std::string("gradient_mirrored_") + row.name, steps);
        EXPECT_TRUE(failure.empty()) << failure;
    }
}

TEST(GradientFill, RaysEndOnTheRightEdge) {
    // From the top-left corner of a 4 x 4 box (farthest corner 5 away) the
    // rays of 50, 60 and 70 degrees run down to the right edge; those past
    // 90 degrees leave the frame upward and keep only their first pixels.
    Canvas canvas(16, 8);
    const GradientSpec rays = spec(1, 0, 0, kInk, 0, 0);
    G_FillRectGradient(0, 0, 4, 4, &rays);
    std::string failure = compare(canvas,
                                  {"#####...........", //
                                   "##..............", //
                                   "###.............", //
                                   "##.#............", //
                                   ".##.#...........", //
                                   ".##.............", //
                                   ".#.#............", //
                                   ".#.#............"},
                                  "gradient_rays_corner");
    EXPECT_TRUE(failure.empty()) << failure;

    // A centre on the right edge leaves one point of every ray, for every
    // shape.
    const std::vector<std::function<void(const GradientSpec *)>> shapes = {
        [](const GradientSpec *g) { G_FillRectGradient(2, 2, 8, 4, g); },
        [](const GradientSpec *g) { G_FillRoundRectGradient(2, 2, 8, 4, 4, g); },
        [](const GradientSpec *g) { G_FillEllipseGradient(2, 2, 8, 4, g); },
    };
    for (size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(i);
        Canvas edge(16, 8);
        const GradientSpec atEdge = spec(1, 0, 0, kInk, 100, 50);
        shapes[i](&atEdge);
        failure = compare(edge, gridOf(16, 8, {{4, {{10, 10}}}}), "gradient_rays_edge");
        EXPECT_TRUE(failure.empty()) << failure;
    }
}

TEST(GradientFill, RecordsThatDrawNothing) {
    struct Row {
        const char *name;
        GradientSpec g;
        int shape; // 0 rectangle, 1 rounded, 2 ellipse
        int width, height;
    };
    const std::vector<Row> rows = {
        {"angle 400", spec(0, 400, 0, kInk), 0, 6, 4},
        {"angle -10", spec(0, -10, 0, kInk), 0, 6, 4},
        {"mirrored angle 361", spec(2, 361, 0, kInk), 1, 6, 4},
        {"kind 3", spec(3, 0, 0, kInk), 0, 6, 4},
        {"kind 255", spec(255, 0, 0, kInk), 2, 6, 4},
        {"linear ellipse", spec(0, 0, 0, kInk), 2, 6, 4},
        {"slanted ellipse", spec(2, 30, 0, kInk), 2, 6, 4},
        {"slanted rounded rectangle", spec(0, 30, 0, kInk), 1, 6, 4},
        {"width 0", spec(0, 0, 0, kInk), 0, 0, 4},
        {"negative height", spec(2, 90, 0, kInk), 0, 6, -3},
        {"rays of width 0", spec(1, 0, 0, kInk, 50, 50), 1, 0, 4},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Canvas canvas(16, 8);
        if (row.shape == 0) G_FillRectGradient(2, 2, row.width, row.height, &row.g);
        if (row.shape == 1) G_FillRoundRectGradient(2, 2, row.width, row.height, 4, &row.g);
        if (row.shape == 2) G_FillEllipseGradient(2, 2, row.width, row.height, &row.g);
        const std::string failure = compare(canvas, gridOf(16, 8, {}), "gradient_nothing");
        EXPECT_TRUE(failure.empty()) << failure;
    }
    Canvas canvas(16, 8);
    G_FillRectGradient(2, 2, 4, 4, nullptr);
    EXPECT_TRUE(compare(canvas, gridOf(16, 8, {}), "gradient_null").empty());
}

TEST(GradientFill, SlantedSweeps) {
    // Sweep lines perpendicular to the direction: at 30 degrees a corner
    // triangle of two-pixel lines, full-length lines, and the opposite
    // corner (k = 2, n = 10 on an 8 x 5 box); the mirrored 200-degree fill
    // meets in the middle (k = 1, n = 9, colour 2 one step short).
    const std::map<char, Color> tenths = {{'1', 0x18}, {'2', 0x30}, {'3', 0x48}, {'4', 0x60}, {'5', 0x78},
                                          {'6', 0x90}, {'7', 0xA8}, {'8', 0xC0}, {'9', 0xD8}};
    const std::map<char, Color> mirror = {{'1', 0x35}, {'2', 0x6A}, {'3', 0xA0}, {'4', 0xD5}};
    struct Row {
        const char *name;
        GradientSpec g;
        std::vector<std::string> want;
        const std::map<char, Color> *legend;
    };
    const std::vector<Row> rows = {
        {"linear 30", spec(0, 30, 0, 0xF0),
         {"..........", ".1.234588.", ".1.234599.", ".12345699.", "..2345899.", ".234567...", ".........."},
         &tenths},
        {"mirrored 200", spec(2, 200, 0, 0xF0),
         {"..........", "..1234321.", "..1234321.", "..1234321.", "..1234321.", ".1234321..", ".........."},
         &mirror},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Canvas canvas(10, 7);
        G_FillRectGradient(1, 1, 8, 5, &row.g);
        const std::string failure = compare(canvas, row.want, std::string("gradient_") + row.name, *row.legend);
        EXPECT_TRUE(failure.empty()) << failure;
    }
}

TEST(GradientLine, DirectionsAndSteps) {
    const Color black = 0x000000, white = 0xFFFFFF;
    struct Row {
        const char *name;
        int x1, y1, x2, y2, steps, first;
        std::vector<std::pair<std::pair<int, int>, Color>> pixels; // all others keep kFill
    };
    const std::vector<Row> rows = {
        {"flat, left to right", 0, 0, 4, 2, 4, 0,
         {{{0, 0}, 0x000000}, {{1, 0}, 0x3F3F3F}, {{2, 1}, 0x7F7F7F}, {{3, 1}, 0xBFBFBF}, {{4, 2}, 0xFFFFFF}}},
        {"first step shifts the colours", 1, 1, 3, 2, 8, 4,
         {{{1, 1}, 0x7F7F7F}, {{2, 1}, 0x9F9F9F}, {{3, 2}, 0xBFBFBF}}},
        {"horizontal right to left in colour 1", 3, 5, 0, 5, 4, 2,
         {{{0, 5}, black}, {{1, 5}, black}, {{2, 5}, black}, {{3, 5}, black}}},
        {"vertical in colour 1", 6, 3, 6, 1, 4, 0, {{{6, 1}, black}, {{6, 2}, black}, {{6, 3}, black}}},
        {"horizontal cut at the screen", -3, 0, 2, 0, 1, 0, {{{0, 0}, black}, {{1, 0}, black}, {{2, 0}, black}}},
        {"right to left", 4, 2, 0, 0, 4, 0, {}},
        {"steeper than 45 degrees", 0, 0, 2, 5, 4, 0, {}},
        {"exactly 45 degrees", 0, 0, 3, 3, 4, 0, {}},
        {"step count 0", 0, 0, 4, 2, 0, 0, {}},
        {"step count 0, horizontal", 0, 0, 4, 0, 0, 0, {}},
        {"negative step count", 0, 0, 4, 2, -4, 0, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Canvas canvas(8, 6);
        _G_DrawLine(row.x1, row.y1, row.x2, row.y2, black, white, row.steps, row.first);
        std::map<std::pair<int, int>, Color> want(row.pixels.begin(), row.pixels.end());
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const auto it = want.find({x, y});
                EXPECT_EQ(canvas.at(x, y), it == want.end() ? kFill : it->second) << x << "," << y;
            }
    }
}

TEST(GradientLine, FarthestCorner) {
    struct Row {
        int x, y, width, height, px, py;
        int64_t want;
    };
    const std::vector<Row> rows = {
        {0, 0, 3, 4, 0, 0, 5},
        {0, 0, 3, 4, 3, 4, 5},
        {10, 10, 4, 4, 12, 12, 2},           // sqrt(8) truncated
        {0, 0, 0, 0, 0, 0, 0},               // a point
        {0, 0, 10, 10, -20, 5, 30},          // from outside: sqrt(925)
        {0, 0, 32767, 32767, 0, 0, 46339},   // sqrt(2) * 32767 = 46339.9
        {-1000000000, 0, 0, 0, 1000000000, 1000000000, 2236067977}, // beyond 32 bits
    };
    for (const Row &row : rows) {
        EXPECT_EQ(max_distance(row.x, row.y, row.width, row.height, row.px, row.py), row.want)
            << row.x << "," << row.y << " " << row.width << "x" << row.height << " from " << row.px << "," << row.py;
    }
}

// Every shape, kind and angle over small and degenerate boxes: kinds 0 and 2
// never set a pixel beyond the box grown by one; rays go where they go but
// stay on the frame.
TEST(GradientFill, SweepStaysNearItsBox) {
    const int bx = 6, by = 6;
    for (int shape = 0; shape < 3; ++shape) {
        for (int kind = 0; kind <= 2; ++kind) {
            for (int angle = 0; angle <= 360; ++angle) {
                for (int width = -1; width <= 6; ++width) {
                    for (int height = -1; height <= 6; ++height) {
                        Canvas canvas(20, 20);
                        const GradientSpec g = spec(kind, angle, 0x000001, 0x0000FF, 50, 30);
                        if (shape == 0) G_FillRectGradient(bx, by, width, height, &g);
                        if (shape == 1) G_FillRoundRectGradient(bx, by, width, height, 4, &g);
                        if (shape == 2) G_FillEllipseGradient(bx, by, width, height, &g);
                        if (kind == 1) continue;
                        int stray = 0;
                        for (int y = 0; y < 20; ++y)
                            for (int x = 0; x < 20; ++x) {
                                const bool near = width > 0 && height > 0 && x >= bx - 1 && x <= bx + width &&
                                                  y >= by - 1 && y <= by + height;
                                if (!near && canvas.at(x, y) != kFill) ++stray;
                            }
                        ASSERT_EQ(stray, 0) << "shape " << shape << " kind " << kind << " angle " << angle << " "
                                            << width << "x" << height;
                    }
                }
            }
        }
    }
}

TEST(GradientFill, HonoursTheClippingListAndGivesItBack) {
    // Only the caller's clipping rectangle is drawn, and the caller's list is
    // in force again afterwards.
    Canvas canvas(16, 8);
    ClipRect rect{3, 1, 2, 2}; // columns 3..5, rows 1..3
    UVector list;
    V_init(&list);
    V_addElement(&list, &rect);
    G_setClippingRegionsListPointer(&list);
    const GradientSpec g = spec(0, 30, kInk, kInk);
    G_FillRectGradient(0, 0, 10, 6, &g);
    EXPECT_EQ(G_getClippingRegionsListPointer(), &list);
    G_setClippingRegionsListPointer(nullptr);
    V_removeAllElements(&list, nullptr);
    const std::string failure =
        compare(canvas, gridOf(16, 8, {{1, {{3, 5}}}, {2, {{3, 5}}}, {3, {{3, 5}}}}), "gradient_clip");
    EXPECT_TRUE(failure.empty()) << failure;
}

TEST(GradientFill, HostileRecordsAndSizes) {
    // Boxes far off the frame touch nothing.
    {
        Canvas canvas(32, 16);
        for (int kind : {0, 1, 2}) {
            const GradientSpec g = spec(kind, 30, 0xFFFFFFFF, 0, 255, 255);
            G_FillRectGradient(2147483600, 2147483600, 2147483647, 2147483647, &g);
            G_FillRectGradient(40, -100, 5000, 50, &g);
            G_FillEllipseGradient(-32768, -32768, 32767, 100, &g);
        }
        EXPECT_TRUE(compare(canvas, gridOf(32, 16, {}), "gradient_far").empty());
    }
    // Wide boxes, every angle's neighbours and far centres stay on the frame
    // (the sanitizer build watches for overruns and overflow).
    Canvas canvas(32, 16);
    for (int angle : {-32768, -1, 0, 1, 29, 45, 46, 89, 90, 91, 135, 179, 200, 269, 314, 315, 359, 360, 361, 32767}) {
        for (int kind : {0, 1, 2}) {
            const GradientSpec g = spec(kind, angle, 0xFFFFFFFF, 0, 255, 255);
            G_FillRectGradient(-5, -5, 32767, 40, &g);
            G_FillRectGradient(10, 3, 3, 32767, &g);
            G_FillRoundRectGradient(-100, 2, 32767, 32767, 32767, &g);
            G_FillEllipseGradient(-32768, -32768, 32767, 32767, &g);
            G_FillRectGradient(2147483600, 2147483600, 2147483647, 2147483647, &g);
        }
    }
    _G_DrawLine(-2147483647, 0, 2147483647, 1, 0, 0xFFFFFF, 1, 2147483647);
    EXPECT_EQ(G_getClippingRegionsListPointer(), nullptr);
    // Slanted sweeps over boxes larger than any page, starting on the frame:
    // the work follows what the frame can show, so they end at once instead
    // of walking billions of lines.
    const auto started = std::chrono::steady_clock::now();
    for (int kind : {0, 1}) {
        const GradientSpec g = spec(kind, 30, 0xFFFFFFFF, 0, 255, 255);
        G_FillRectGradient(0, 0, 2147483647, 40, &g);
        G_FillRectGradient(0, 0, 40, 2147483647, &g);
        G_FillRectGradient(-5, -5, 2147483647, 2147483647, &g);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

} // namespace
