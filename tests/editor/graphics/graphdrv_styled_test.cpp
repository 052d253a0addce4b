// Styled and wide rectangle outlines, pixel by pixel on a small frame
// buffer.
#include "editor/graphics/graphdrv_styled.h"

#include "editor/graphics/graphdrv.h"
#include "raster_test_util.h"

#include <gtest/gtest.h>

#include <functional>

using namespace rastertest;

namespace {

using Rows = std::map<int, std::vector<std::pair<int, int>>>;

// Table-driven: each row names a style and width, draws the same 20 x 8 outline on a buffer of its
// own, and lists the ink expected. A row y missing from the map must hold no ink at all. In the
// dash case that is y = 6, where both vertical edges are in a gap.
TEST(StyledRect, Patterns) {
    // The edge pattern starts at each edge's beginning; the bottom-right
    // corner is closed whatever the pattern.
    const std::vector<std::pair<int, int>> side = {{0, 0}, {19, 19}};
    // Rows maps y to inclusive x ranges, so {0, 19} is a full line of the 20-pixel buffer and {19,
    // 19} a single pixel.
    struct Row {
        const char *name;
        int style;
        int lineWidth;
        Rows rows;
    };
    // A dash is 6 on and 7 off, so the edge inks 0..5, skips 6..12 and inks 13..18. Pixel 19 falls
    // in the next gap and is there only because the right edge starts in that corner at the top
    // and the corner is closed at the bottom.
    const std::vector<std::pair<int, int>> dashes = {{0, 5}, {13, 18}, {19, 19}};
    // Periods read off the ranges: dot is 2 on, 3 off; dash-dot is 6 on, 2 off, 2 on, 2 off;
    // dash-dot-dot adds another 2 on, 2 off. The vertical edges follow the same pattern by y, so
    // dot inks the sides at y = 0, 1, 5 and 6. A solid width of 3 grows inward from the box: rows
    // 0..2 and 5..7 are full, and the rows between keep 3 pixels at each side.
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
        // The width of 3 is wider than nothing, so a band drawn without checking the box size
        // first would leave ink here.
        Canvas canvas(20, 8);
        G_DrawRect2(0, 0, w, h, kInk, 0, 3);
        EXPECT_TRUE(compare(canvas, gridOf(20, 8, {}), "rect2_empty").empty()) << w << " x " << h;
    }
    // The largest box and width a page holds: the bands cover the screen,
    // and nothing is written outside it.
    Canvas canvas(20, 8);
    // The band starts at -5 and is 255 wide, so it reaches 249, well past the 20 x 8 buffer. The
    // picture must be full although the style is dash: no gap may show in the visible part.
    G_DrawRect2(-5, -5, 32767, 32767, kInk, 1, 255);
    Rows full;
    for (int y = 0; y < 8; ++y) full[y] = {{0, 19}};
    EXPECT_TRUE(compare(canvas, gridOf(20, 8, full), "rect2_huge").empty());
    // A box far outside the screen.
    Canvas other(20, 8);
    // The far edge lies at 32000 + 32767 = 64767, more than a signed 16-bit value holds; kept in
    // 16 bits it would turn into -769, on the other side of the screen.
    G_DrawRect2(32000, 32000, 32767, 32767, kInk, 3, 200);
    EXPECT_TRUE(compare(other, gridOf(20, 8, {}), "rect2_outside").empty());
}

// The ellipse in a box against the core ellipse it falls back to.
TEST(StyledOval, FallsBackToTheCoreEllipseAndDrawsRingsInward) {
    // Flattens a buffer row by row into one vector, so two pictures compare with a single
    // EXPECT_EQ.
    auto pixels = [](const Canvas &c) {
        std::vector<Color> out;
        for (int y = 0; y < c.height(); ++y)
            for (int x = 0; x < c.width(); ++x) out.push_back(c.at(x, y));
        return out;
    };
    constexpr Color R = 0x00FF0000;
    // Reference picture from the core routine. Centre (11, 7) with radii 11 and 7 spans x 0..22
    // and y 0..14, the same pixels as a 23 x 15 box at the origin. The buffer is one pixel larger
    // each way, so ink in column 23 or row 15 would show as a difference.
    const auto core = [&](int fill, int border) {
        Canvas c(24, 16);
        __Ellipse(11, 7, 11, 7, static_cast<uint8_t>(fill), R, static_cast<uint8_t>(border), kInk, G_SetPixel);
        return pixels(c);
    };
    const auto plain = core(1, 1), filledOnly = core(1, 0);
    // All cases ask for fill and border. Style 8 drops just the border and keeps the fill, while a
    // box of zero or one pixel in either direction loses both.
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
        // An empty vector can't equal a 24 x 16 picture, so it serves as the mark for "untouched"
        // and is swapped for a buffer full of kFill, the colour a new Canvas holds.
        if (c.want.empty())
            EXPECT_EQ(pixels(canvas), std::vector<Color>(24 * 16, kFill)) << c.name;
        else
            EXPECT_EQ(pixels(canvas), c.want) << c.name;
    }
    // A 2-pixel wide border: two rings, one pixel apart at the ends of both
    // axes, mirrored about the centre; no fill asked, none drawn.
    {
        Canvas canvas(24, 16);
        // The fill flag is 0 but R is still passed; the centre probe at (11, 7) would turn red if
        // the colour were used without looking at the flag.
        G_Ellipse2(0, 0, 23, 15, 0, R, 1, kInk, 0, 2);
        const struct {
            int x, y;
            Color want;
        } probes[] = {{11, 0, kInk}, {11, 1, kInk}, {11, 2, kFill}, {11, 14, kInk}, {11, 13, kInk}, {11, 12, kFill},
                      {0, 7, kInk},  {1, 7, kInk},  {2, 7, kFill},  {22, 7, kInk},  {21, 7, kInk},  {20, 7, kFill},
                      {11, 7, kFill}};
        for (const auto &p : probes) EXPECT_EQ(canvas.at(p.x, p.y), p.want) << p.x << "," << p.y;
        // With the centre at (11, 7), column x mirrors to 22 - x and row y to 14 - y. The loops
        // stop at the box, since column 23 and row 15 have no partner.
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 23; ++x) {
                EXPECT_EQ(canvas.at(x, y), canvas.at(22 - x, y)) << x << "," << y;
                EXPECT_EQ(canvas.at(x, y), canvas.at(x, 14 - y)) << x << "," << y;
            }
    }
    // An unknown style draws every second column.
    {
        Canvas canvas(24, 16);
        // Style 5 is solid for rectangles but not for ovals, so the two must not share one
        // fallback. The check asks whether a column holds ink at some height, which makes it
        // independent of the curve's exact shape.
        drawOval2(11, 7, 11, 7, kInk, 5, 1);
        for (int x = 0; x < 24; ++x) {
            bool any = false;
            for (int y = 0; y < 16; ++y) any = any || canvas.at(x, y) == kInk;
            EXPECT_EQ(any, x % 2 == 0 && x <= 22) << x;
        }
    }
}

} // namespace

// --- Lines, arrow heads, rounded outlines, polylines and polygons -----------------------

namespace {

// Has to differ from kFill, or onlyRows could not tell a drawn pixel from an untouched one.
constexpr Color kWhite = 0x00FFFFFF;
using Draw = std::function<void()>;

// The pixels of a 64 x 48 buffer after the drawing.
std::vector<Color> pixelsOf(const Draw &draw) {
    // Created before draw() runs, because the drawing calls take no target argument and write to
    // the current buffer. The pixels are copied out, so the result outlives the Canvas.
    Canvas canvas(64, 48);
    draw();
    std::vector<Color> out;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) out.push_back(canvas.at(x, y));
    return out;
}

// The 64 is the width used in pixelsOf and must change with it. Nothing checks the range: x has to
// stay in 0..63 and y in 0..47.
Color pixel(const std::vector<Color> &pixels, int x, int y) { return pixels[static_cast<size_t>(y) * 64 + x]; }

// Exactly the listed pixels are white.
std::string onlyRows(const std::vector<Color> &pixels, const Rows &rows) {
    const std::vector<std::string> want = gridOf(64, 48, rows);
    std::string failure;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool set = want[y][x] == '#';
            const Color p = pixel(pixels, x, y);
            // A third colour fails on both sides: a listed pixel must be exactly white and an
            // unlisted one exactly kFill. The returned text names each bad pixel, and an empty
            // string means success.
            if ((set && p != kWhite) || (!set && p != kFill))
                failure += "(" + std::to_string(x) + "," + std::to_string(y) + (set ? ") unset " : ") set ");
        }
    return failure;
}

} // namespace

TEST(StyledLine, ExactPixels) {
    struct Case {
        const char *name;
        Draw draw;
        Rows rows;
    };
    // Only the solid one-pixel line includes its far end: (0,0)-(10,0) inks 0..10, while width 2
    // stops at 9. The unknown style also stops short, at 29 of 30, so it is not simply style 0. In
    // the diagonal case x is 3y/4 truncated, giving 0, 0, 1, 2, 3 for y = 0..4; the second
    // parallel repeats that one row lower.
    const std::vector<Case> cases = {
        {"equal end points", [] { G_DrawLine2(5, 5, 5, 5, kWhite, 0, 3, 3); }, {}},
        {"plain", [] { G_DrawLine2(0, 0, 10, 0, kWhite, 0, 1, 0); }, {{0, {{0, 10}}}}},
        {"width 2 ends one short", [] { G_DrawLine2(0, 0, 10, 0, kWhite, 0, 2, 0); }, {{0, {{0, 9}}}, {1, {{0, 9}}}}},
        {"width 3 about the line", [] { G_DrawLine2(0, 10, 10, 10, kWhite, 0, 3, 0); },
         {{9, {{0, 9}}}, {10, {{0, 9}}}, {11, {{0, 9}}}}},
        {"steep width 2 to the right", [] { G_DrawLine2(0, 0, 0, 10, kWhite, 0, 2, 0); },
         [] {
             Rows r;
             for (int y = 0; y <= 9; ++y) r[y] = {{0, 1}};
             return r;
         }()},
        {"dash", [] { G_DrawLine2(0, 0, 30, 0, kWhite, 1, 1, 0); }, {{0, {{0, 5}, {13, 18}, {26, 29}}}}},
        {"dash width 0", [] { G_DrawLine2(0, 0, 30, 0, kWhite, 1, 0, 0); }, {{0, {{0, 5}, {13, 18}, {26, 29}}}}},
        {"dash-dot", [] { G_DrawLine2(0, 0, 30, 0, kWhite, 3, 1, 0); },
         {{0, {{0, 5}, {8, 9}, {12, 17}, {20, 21}, {24, 29}}}}},
        {"dash-dot-dot", [] { G_DrawLine2(0, 0, 40, 0, kWhite, 4, 1, 0); },
         {{0, {{0, 5}, {8, 9}, {12, 13}, {16, 21}, {24, 25}, {28, 29}, {32, 37}}}}},
        {"no line", [] { G_DrawLine2(0, 0, 30, 0, kWhite, 8, 3, 3); }, {}},
        {"unknown style is solid", [] { G_DrawLine2(0, 0, 30, 0, kWhite, 12, 1, 0); }, {{0, {{0, 29}}}}},
        // Each parallel runs to one short of the far end on its major axis,
        // so the diagonal's pixels are those of (0,0)-(3,4) and (0,1)-(3,5).
        {"45 degrees offset in y", [] { G_DrawLine2(0, 0, 4, 4, kWhite, 0, 2, 0); },
         {{0, {{0, 0}}}, {1, {{0, 0}}}, {2, {{0, 1}}}, {3, {{1, 2}}}, {4, {{2, 3}}}, {5, {{3, 3}}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string failure = onlyRows(pixelsOf(c.draw), c.rows);
        EXPECT_TRUE(failure.empty()) << failure;
    }
}

TEST(StyledLine, ArrowHeadsAndRoundedCorners) {
    // Heads are checked at chosen pixels instead of whole grids: the tip, the two base corners and
    // the neighbours that must stay clear.
    struct Spot {
        int x, y;
        bool set;
    };
    struct Case {
        const char *name;
        Draw draw;
        std::vector<Spot> spots;
    };
    // At width 1 the head is 15 long and reaches 5 to each side: tip (40, 20), base corners (25,
    // 15) and (25, 25). Column 24 is just behind the base, so only the shaft may be inked there.
    std::vector<Spot> endHead = {{40, 20, true}, {25, 15, true}, {25, 25, true}, {24, 15, false}, {24, 25, false},
                                 {37, 20, true}, {38, 15, false}};
    for (int x = 0; x <= 37; ++x) endHead.push_back({x, 20, true});
    // The last argument selects heads: 1, 2, or 3 for both. For a line, 1 means the left point
    // even when it is given second; for a polyline over the same two points it means the first
    // point, here the right one. In the rounded case the radius is 4, so the top edge's pattern
    // starts at x = 4, inks 4..9 and is clear from 10.
    const std::vector<Case> cases = {
        {"end head", [] { G_DrawLine2(0, 20, 40, 20, kWhite, 0, 1, 2); }, endHead},
        {"right to left: the head at the left point", [] { G_DrawLine2(40, 20, 0, 20, kWhite, 0, 1, 1); },
         {{0, 20, true}, {15, 15, true}, {15, 25, true}, {14, 15, false}, {25, 15, false}, {40, 20, true}}},
        {"polyline: the head at the first point",
         [] {
             const int16_t xs[] = {40, 0}, ys[] = {20, 20};
             G_DrawPolyline2(xs, ys, 2, 0, 0, kWhite, 0, 1, 1);
         },
         {{40, 20, true}, {25, 15, true}, {25, 25, true}, {15, 15, false}, {0, 20, true}}},
        {"polyline of three: heads at both ends only",
         [] {
             // The offset of 2 moves the points to (2, 5), (32, 5) and (32, 45). The first head
             // then has its base at x = 17 and the last at y = 30. The clear pixels (27, 6) and
             // (28, 4) show that the middle corner gets no head.
             const int16_t xs[] = {0, 30, 30}, ys[] = {5, 5, 45};
             G_DrawPolyline2(xs, ys, 3, 2, 0, kWhite, 0, 1, 3);
         },
         {{17, 0, true}, {17, 10, true}, {27, 5, true}, {27, 6, false}, {27, 30, true}, {37, 30, true}, {32, 29, true}, {28, 4, false}, {30, 15, false}}},
        {"head of width 5 is 20 long", [] { G_DrawLine2(0, 20, 40, 20, kWhite, 0, 5, 2); },
         {{22, 14, true}, {21, 14, false}, {24, 20, true}, {25, 22, true}, {26, 22, true}}},
        {"rounded dash",
         [] { G_DrawRoundRect2(0, 0, 20, 10, 8, kWhite, 1, 1); },
         {{4, 0, true},   {9, 0, true},    {10, 0, false}, {14, 0, false}, {4, 10, true},  {9, 10, true},
          {10, 10, false}, {20, 4, true}, {20, 6, true}, {20, 7, false}, {2, 1, true}, {3, 1, true}, {0, 0, false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Color> pixels = pixelsOf(c.draw);
        for (const Spot &s : c.spots)
            EXPECT_EQ(pixel(pixels, s.x, s.y), s.set ? kWhite : kFill) << "(" << s.x << "," << s.y << ")";
    }
}

TEST(StyledLine, StyleNoneAndWidthsOutsideAByte) {
    const int16_t xs[] = {3, 40, 20, 5}, ys[] = {3, 10, 40, 30};
    // Wraps six outline calls behind one (style, width) signature, so the same checks run on each
    // of them.
    const std::vector<std::pair<const char *, std::function<void(int style, int width)>>> operations = {
        {"rect", [](int s, int w) { G_DrawRect2(2, 2, 50, 40, kWhite, s, w); }},
        {"round", [](int s, int w) { G_DrawRoundRect2(2, 2, 50, 40, 12, kWhite, s, w); }},
        {"line", [](int s, int w) { G_DrawLine2(2, 40, 60, 3, kWhite, s, w, 3); }},
        {"polyline", [&](int s, int w) { G_DrawPolyline2(xs, ys, 4, 1, 1, kWhite, s, w, 3); }},
        {"polygon", [&](int s, int w) { G_DrawPolygon2(xs, ys, 4, 1, 1, kWhite, s, w); }},
        {"oval", [](int s, int w) { drawOval2(30, 24, 20, 15, kWhite, s, w); }},
    };
    const std::vector<Color> empty = pixelsOf([] {});
    for (const auto &[name, draw] : operations) {
        SCOPED_TRACE(name);
        for (int style : {0, 1, 2, 3, 4, 7}) {
            // Widths are limited to 1..255, not cut to a byte: a cast would turn -5 into 251 and
            // 300 into 44.
            EXPECT_EQ(pixelsOf([&] { draw(style, -5); }), pixelsOf([&] { draw(style, 1); })) << style;
            EXPECT_EQ(pixelsOf([&] { draw(style, 300); }), pixelsOf([&] { draw(style, 255); })) << style;
        }
        EXPECT_EQ(pixelsOf([&] { draw(8, 3); }), empty);
        // Keeps the equalities above from holding merely because an operation draws nothing.
        EXPECT_NE(pixelsOf([&] { draw(1, 3); }), empty);
    }
    // Two points make one edge, drawn as the line between them.
    const int16_t two[] = {5, 50}, twoY[] = {5, 30};
    // The edge must not be walked back again as a closing edge: a return pass would start the
    // dashes at the other end and fill some gaps.
    EXPECT_EQ(pixelsOf([&] { G_DrawPolygon2(two, twoY, 2, 0, 0, kWhite, 1, 2); }),
              pixelsOf([] { G_DrawLine2(5, 5, 50, 30, kWhite, 1, 2, 0); }));
    // Polygon points wrap to 16 bits with their offset.
    const int16_t far[] = {32767, 32767 + 0}, farY[] = {5, 30};
    // 32767 + 6 = 32773, which becomes 32773 - 65536 = -32763, the x used for both ends of the
    // expected line.
    EXPECT_EQ(pixelsOf([&] { G_DrawPolygon2(far, farY, 2, 6, 0, kWhite, 1, 2); }),
              pixelsOf([] { G_DrawLine2(-32763, 5, -32763, 30, kWhite, 1, 2, 0); }));
}
