// The rectangle painter: pages read by the real reader, drawn into a
// frame buffer, and its messages.
#include "editor/graphics/rectangle.h"

#include "shape_test_util.h"

#include <gtest/gtest.h>

using namespace ptest;
using namespace shapetest;
using rastertest::Canvas;
using rastertest::kFill;

namespace {

// Checks what the rectangle painter leaves on the canvas, and when it paints at all. One rectangle
// is created by a direct call; the others are loaded from a page, which is how they come by
// repaints, values that replace the page's own while their condition holds. OBM_DRAW paints
// whether or not anything changed, while OBM_REDRAW paints when the painter's condition word
// differs from the last one. Tests therefore refill the canvas before a redraw, to tell new pixels
// from old. Objects and the CODESYS mode are global, so table cases delete the old objects before
// loading a page.
constexpr int kRectangle = 1;

// The box is filled in all cases; boxOf leaves the frame alone, so it is set afterwards. Painter
// takes the actions before the repaints, the reverse of the parameters here.
Painter rect(int x, int y, int w, int h, bool frame, int style, int width, std::vector<Rep> repaints = {},
             std::vector<Act> actions = {}) {
    Box box = boxOf(x, y, w, h, true, style, width);
    box.frame = frame;
    return Painter{kRectangle, box, std::move(actions), std::move(repaints)};
}

class RectanglePainter : public PainterTest {
  protected:
    // The mode goes back to 0 before the base class tears down, so a case run in CODESYS mode
    // cannot change a later test.
    void TearDown() override {
        Pevrix.codesysMode = 0;
        PainterTest::TearDown();
    }
    MP_ShapeObject *shape(int16_t index = 0) { return reinterpret_cast<MP_ShapeObject *>(OB_Get_Pointer(index)); }
};

// A width of -40 from x 100 covers the 40 columns to its left, so x becomes 60 and the last
// painted column is 99. The object holds the turned values too.
TEST_F(RectanglePainter, ARectangleOfADialogTurnsANegativeWidthAround) {
    Canvas canvas(160, 120);
    const int16_t box[4] = {100, 10, -40, 20};
    VadObject *object = RC_createRectangle(box, R, K);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(shape()->painter, nullptr);
    EXPECT_EQ(send(0, OBM_DRAW), 0);
    for (auto [x, y] : {std::pair{60, 10}, {99, 10}, {60, 29}, {99, 29}}) EXPECT_EQ(canvas.at(x, y), K) << x << "," << y;
    EXPECT_EQ(canvas.at(61, 11), R);
    EXPECT_EQ(canvas.at(98, 28), R);
    EXPECT_EQ(canvas.at(59, 15), kFill);
    EXPECT_EQ(canvas.at(100, 15), kFill);
    EXPECT_EQ(object->x, 60);
    EXPECT_EQ(object->width, 40);
    // Without repaints nothing asks for drawing.
    refill(canvas);
    send(0, OBM_REDRAW);
    expectPixels(canvas, [](int, int) { return kFill; });
}

TEST_F(RectanglePainter, StylesWidthsAndRepaints) {
    struct Spot {
        int x, y;
        Color colour;
    };
    struct Case {
        const char *name;
        Painter painter;
        int codesys;
        std::vector<Spot> spots;
    };
    // A solid line of width 3 on a box at 10 takes pixels 10 to 12, so the fill starts at 13. Two
    // such lines need 6 columns, which a box 5 wide lacks. With width 4 and an inner fill, 10 + 4
    // = 14 is the first filled pixel and 10 + 40 - 4 = 46 the first bare column. Offsets of 5 on x
    // and -10 on the height leave columns 15 to 34 and rows 10 to 19.
    const std::vector<Case> cases = {
        {"dashed width 3: the fill runs under the gaps", rect(10, 10, 50, 20, true, 1, 3), 0,
         {{30, 10, R}, {12, 10, K}, {10, 12, K}, {59, 29, K}, {60, 10, kFill}}},
        {"solid width 3: the fill stays inside", rect(10, 10, 50, 20, true, 0, 3), 0,
         {{30, 10, K}, {30, 12, K}, {30, 13, R}, {13, 13, R}}},
        {"solid width 3 on a box narrower than 6: the whole box filled", rect(10, 10, 5, 20, false, 0, 3), 0,
         {{10, 10, R}, {14, 29, R}, {15, 10, kFill}}},
        {"width 0 from a repaint: no frame", rect(10, 40, 20, 10, true, 0, 1, {always(84, "0")}), 0,
         {{10, 40, R}, {29, 49, R}}},
        {"width 0 from a repaint in CODESYS mode: width 1", rect(10, 40, 20, 10, true, 0, 1, {always(84, "0")}), 2,
         {{10, 40, K}, {11, 41, R}}},
        {"a width that is no number keeps the page's", rect(10, 40, 20, 10, true, 0, 3, {always(84, "abc")}), 0,
         {{12, 42, K}, {13, 43, R}}},
        {"a fill repaint that does not hold", rect(10, 10, 40, 20, true, 0, 1, {when(41, "1", "never", "1")}), 0,
         {{10, 10, K}, {30, 20, kFill}}},
        {"inner fill", rect(10, 10, 40, 20, false, 0, 4, {always(89, "1")}), 0,
         {{13, 13, kFill}, {14, 14, R}, {45, 25, R}, {46, 26, kFill}}},
        {"rounded corners: radius 10", rect(10, 10, 40, 100, true, 0, 1, {always(45, "1")}), 0,
         {{10, 10, kFill}, {17, 10, K}, {10, 60, K}, {30, 60, R}, {49, 60, K}, {30, 109, K}, {50, 60, kFill}}},
        {"colours, border and style from repaints",
         rect(10, 10, 40, 20, false, 0, 2, {always(38, "#FFFFFF"), always(39, "#000000"), always(40, "1"), always(92, "8")}),
         0, {{10, 10, K}, {30, 20, K}}},
        {"offsets move the box", rect(10, 10, 20, 20, false, 0, 1, {always(52, "5"), always(55, "-10")}), 0,
         {{14, 10, kFill}, {15, 10, R}, {34, 19, R}, {34, 20, kFill}}},
        {"hidden", rect(10, 10, 20, 20, false, 0, 1, {always(51, "1")}), 0, {{15, 15, kFill}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Deleting first makes the newly loaded painter object 0, the index the messages go to.
        OB_DeleteAllObjects();
        Pevrix.codesysMode = c.codesys;
        ASSERT_EQ(loadPage({c.painter}), 0);
        Canvas canvas(160, 120);
        EXPECT_EQ(send(0, OBM_DRAW), 0);
        for (const Spot &s : c.spots)
            EXPECT_EQ(canvas.at(s.x, s.y), s.colour) << "(" << s.x << "," << s.y << ")";
    }
}

TEST_F(RectanglePainter, HistogramRepaintsMoveTopAndHeight) {
    struct Case {
        const char *name;
        std::vector<Rep> repaints;
        int top;
    };
    // The first case moves the top by (100 - 80) * 0.5 = 10 rows, from 50 to 40, while the bottom
    // stays at row 100, so the height grows by as much. Without the kind 87 repaint nothing moves.
    const std::vector<Case> cases = {
        {"value, top and scale", {always(85, "100"), always(87, "80"), always(88, "0.5")}, 40},
        {"no value", {always(85, "100"), always(88, "0.5")}, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OB_DeleteAllObjects();
        ASSERT_EQ(loadPage({rect(0, 50, 20, 50, false, 0, 1, c.repaints)}), 0);
        Canvas canvas(160, 120);
        send(0, OBM_DRAW);
        expectPixels(canvas, [&](int x, int y) { return x < 20 && y >= c.top && y < 100 ? R : kFill; });
    }
}

TEST_F(RectanglePainter, ConditionSignature) {
    std::vector<Rep> twenty;
    twenty.push_back(when(39, "#000000", "C0", "1"));
    // Repaint 0 blackens the fill and repaint 17 whitens it, each behind its own container. The
    // others always hold, so their bits are set from the first draw on.
    for (int i = 1; i < 20; ++i) twenty.push_back(i == 17 ? when(39, "#FFFFFF", "C17", "1") : always(92, "0"));
    const auto colourAt = [](const Canvas &canvas) { return canvas.at(5, 5); };
    ASSERT_EQ(loadPage({rect(0, 0, 10, 10, false, 0, 1, twenty)}), 0);
    Canvas canvas(160, 120);
    send(0, OBM_DRAW);
    EXPECT_EQ(colourAt(canvas), R);
    // Repaints past the first 16 leave no bit: nothing changed.
    HT_writeContainer("C17", "1");
    refill(canvas);
    send(0, OBM_REDRAW);
    EXPECT_EQ(colourAt(canvas), kFill);
    // The forced draw proves that repaint 17 does take effect, so the bare canvas before it came
    // from the unchanged word and not from a repaint that failed.
    send(0, OBM_DRAW);
    EXPECT_EQ(colourAt(canvas), C);
    // The first repaint's bit ends in bit 15.
    HT_writeContainer("C17", "0");
    OB_DeleteAllObjects();
    ASSERT_EQ(loadPage({rect(0, 0, 10, 10, false, 0, 1, twenty)}), 0);
    send(0, OBM_DRAW);
    // The draw just before stored 0x7FFF, since repaints 1 to 15 hold and repaint 0 does not yet.
    // Setting C0 adds bit 15, the word differs and the redraw paints.
    HT_writeContainer("C0", "1");
    refill(canvas);
    send(0, OBM_REDRAW);
    EXPECT_EQ(colourAt(canvas), K);
    EXPECT_EQ(shape()->painter->condWord, 0xFFFF) << "the first in bit 15, the next 15 after it";
    // A hide keeps its own bit, unshifted.
    OB_DeleteAllObjects();
    // Both repaints hold, and kind 2 hides the rectangle, so even a forced draw leaves the canvas
    // bare.
    ASSERT_EQ(loadPage({rect(0, 0, 10, 10, false, 0, 1, {always(41, "1"), always(2, "1")})}), 0);
    refill(canvas);
    send(0, OBM_DRAW);
    EXPECT_EQ(shape()->painter->condWord, 3);
    expectPixels(canvas, [](int, int) { return kFill; });
}

} // namespace
