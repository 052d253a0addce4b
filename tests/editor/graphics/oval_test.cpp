// The oval painter: pages read by the real reader, drawn into a frame
// buffer, and its hit test.
#include "editor/graphics/oval.h"

#include "shape_test_util.h"

#include <gtest/gtest.h>

using namespace ptest;
using namespace shapetest;
using rastertest::Canvas;
using rastertest::kFill;
using vadtest::Page;

namespace {

constexpr int kOval = 7;

// Repaints come before actions in the parameters, the reverse of their order in Painter, so that a
// case without actions can leave them out.
Painter oval(Box box, std::vector<Rep> repaints = {}, std::vector<Act> actions = {}) {
    return Painter{kOval, box, std::move(actions), std::move(repaints)};
}

// Adds nothing to the shared fixture; the type only gives these tests a suite name of their own.
class OvalPainter : public ShapePainterTest {};

// Each case reads a few pixels instead of the whole picture. The sector runs counter-clockwise
// from the angle in repaint 35 to the one in repaint 34, with 0 at +x and 90 at the top. Pixels
// still holding kFill were not drawn.
TEST_F(OvalPainter, SectorsArcsAndRingsFollowTheirRepaints) {
    // An odd side puts the centre on pixel 30, with 0 and 60 as the extremes, so spots on either
    // side of 30 fall clearly into one quarter.
    Box filled = boxOf(0, 0, 61, 61, true);
    Box arc = boxOf(0, 0, 61, 61, false);
    arc.frame = true;
    Box ring = boxOf(0, 0, 40, 30, true, 0, 4);
    ring.frame = true;
    struct Case {
        const char *name;
        Painter painter;
        std::vector<Spot> spots;
    };
    // The case with the moved centre expects no red in either spot: the quarter starts 30 to 60
    // pixels right of the new centre and up to 30 above it, so a quarter turn carries it past the
    // top left of the canvas.
    const std::vector<Case> cases = {
        {"a quarter from +x to the top", oval(filled, {always(34, "90"), always(35, "0")}),
         {{45, 20, R}, {40, 25, R}, {15, 20, kFill}, {45, 40, kFill}}},
        {"minus 30 counts as 330", oval(filled, {always(34, "-30"), always(35, "0")}),
         {{55, 24, R}, {15, 45, R}, {55, 36, kFill}}},
        {"minus 390 counts as 330 too", oval(filled, {always(34, "-390"), always(35, "0")}),
         {{55, 24, R}, {15, 45, R}, {55, 36, kFill}}},
        {"the sector outline closes through the centre",
         oval(arc, {always(34, "90"), always(35, "0"), always(47, "4")}), {{30, 15, K}, {45, 30, K}, {30, 45, kFill}}},
        {"line end code 0 draws the arc alone", oval(arc, {always(34, "90"), always(35, "0"), always(47, "0")}),
         {{30, 15, kFill}, {45, 30, kFill}, {60, 30, K}, {30, 0, K}}},
        {"a quarter rotated by 90 about the centre",
         oval(filled, {always(34, "90"), always(35, "0"), always(56, "90")}),
         {{15, 20, R}, {45, 20, kFill}, {45, 40, kFill}}},
        {"a quarter rotated by 90 about a centre moved left by 30",
         oval(filled, {always(34, "90"), always(35, "0"), always(56, "90"), always(63, "-30")}),
         {{45, 20, kFill}, {15, 20, kFill}}},
        {"a thick solid frame on a filled oval is a ring", oval(ring, {always(34, "7"), always(35, "7")}),
         {{20, 15, R}, {1, 15, K}, {20, 1, K}, {20, 28, K}, {6, 15, R}}},
        {"hidden", oval(filled, {always(2, "1")}), {{30, 30, kFill}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectSpots(c.painter, c.spots);
    }
}

TEST_F(OvalPainter, AFullEllipseIsNotRotatedAndBadTextsGiveDefinedDrawings) {
    Box filled = boxOf(0, 0, 61, 61, true, 0, 2);
    filled.frame = true;
    // Equal start and end angles mean the full ellipse, not an empty sector. This picture is the
    // reference for the comparisons below.
    const std::vector<Color> plain = drawn(oval(filled, {always(34, "0"), always(35, "0")}));
    EXPECT_EQ(drawn(oval(filled, {always(34, "0"), always(35, "0"), always(56, "45")})), plain);
    // Angle texts that are no number count as 0; a rotation that is not
    // finite as none.
    for (const char *text : {"", "nan", "abc"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(drawn(oval(filled, {always(34, text), always(35, "0")})), plain);
    }
    const std::vector<Color> quarter = drawn(oval(filled, {always(34, "90"), always(35, "0")}));
    // Without this check the comparisons with the quarter would also pass if the angles were
    // ignored.
    EXPECT_NE(quarter, plain);
    EXPECT_EQ(drawn(oval(filled, {always(34, "90"), always(35, "0"), always(56, "inf")})), quarter);
    EXPECT_EQ(drawn(oval(filled, {always(34, "90"), always(35, "0"), always(56, "nan")})), quarter);
    // Angles saturate; -2147483648 is 232 after raising.
    EXPECT_EQ(drawn(oval(filled, {always(34, "99999999999"), always(35, "0")})),
              drawn(oval(filled, {always(34, "2147483647"), always(35, "0")})));
    // 2147483648 is 5965232 * 360 + 128, so the lowest value stands at -128, and adding 360 gives
    // 232.
    EXPECT_EQ(drawn(oval(filled, {always(34, "-2147483648"), always(35, "0")})),
              drawn(oval(filled, {always(34, "232"), always(35, "0")})));
    // A huge rotation draws somewhere or nowhere, within the canvas.
    drawn(oval(filled, {always(34, "90"), always(35, "0"), always(56, "1e300")}));
}

TEST_F(OvalPainter, APlainOvalDrawsItsOutlineWithTheFillsHalves) {
    ASSERT_EQ(load(Page().painter(20, 20, 40, 30, "DefaultOvalP").end().bytes()), 0);
    ASSERT_EQ(OB_HowManyObjects(), 1);
    VadObject *object = OB_Get_Pointer(0);
    // With no painter part there are no repaints to read, so colours and flags are set on the
    // object itself.
    EXPECT_EQ(reinterpret_cast<MP_ShapeObject *>(object)->painter, nullptr);
    object->fillColor = R;
    object->lineColor = K;
    object->flags = OB_FLAG_FILLED | OB_FLAG_BORDER;
    Canvas canvas(80, 80);
    send(0, OBM_REDRAW);
    EXPECT_EQ(canvas.at(40, 35), kFill) << "drawn only when forced";
    send(0, OBM_DRAW);
    // The halves are 20 and 15 around (40, 35), so the outline touches x 20 and 60, y 20 and 50:
    // the far edges lie at position plus size, not one pixel before.
    for (Spot s : std::vector<Spot>{{20, 35, K}, {60, 35, K}, {40, 20, K}, {40, 50, K}, {40, 35, R}, {60, 20, kFill},
                                    {19, 35, kFill}})
        EXPECT_EQ(canvas.at(s.x, s.y), s.colour) << "(" << s.x << "," << s.y << ")";
}

TEST_F(OvalPainter, PressesHitInsideTheEllipseOnly) {
    const Act write{0, 2, VadDest{"HIT", VT_CO}, VadSource{"1", VT_STRING}};
    // A sector still takes presses on its whole ellipse.
    ASSERT_EQ(loadPage({oval(boxOf(0, 0, 40, 30, true), {always(34, "10"), always(35, "0")}, {write})}), 0);
    struct Case {
        int x, y;
        int32_t answer;
    };
    // The halves are 20 and 15. (2, 5) is in the box but gives 0.81 + 0.44, above 1, and misses;
    // (30, 25) gives 0.25 + 0.44 and hits, though outside the 10 degree sector. Points exactly on
    // the edge, such as (0, 15), count as hits.
    for (const Case &c : std::vector<Case>{{0, 0, -1}, {39, 29, -1}, {2, 5, -1}, {0, 15, 0}, {20, 0, 0}, {20, 15, 0},
                                           {30, 25, 0}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // Cleared before each press, so that a "1" from an earlier hit cannot pass for this one.
        HT_writeContainer("HIT", "");
        EXPECT_EQ(send(0, OBM_PRESS, c.x, c.y), c.answer);
        EXPECT_EQ(co("HIT"), c.answer == 0 ? "1" : "");
    }
    // The largest box: the walk stays within 64 bits.
    VadObject *object = OB_Get_Pointer(0);
    object->width = object->height = 32767;
    OB_SendMessage(0, OBM_RESIZED, 0, 0);
    // Top and left extremes of an ellipse with halves of 16383. The product of both squared halves
    // is about 7.2e16, far beyond 32 bits. The temporary vector lives until the call returns, so
    // its data pointer stays valid.
    EXPECT_EQ(OV_checkMouseCoordinates(object, std::vector<int16_t>{16383, 0}.data()), 1);
    EXPECT_EQ(OV_checkMouseCoordinates(object, std::vector<int16_t>{0, 16383}.data()), 1);
    EXPECT_EQ(OV_checkMouseCoordinates(object, std::vector<int16_t>{200, 200}.data()), 0);
    // Without actions nothing hits.
    OB_DeleteAllObjects();
    ASSERT_EQ(loadPage({oval(boxOf(0, 0, 40, 30, true))}), 0);
    // This is the centre of the ellipse, which hit above; only the missing action makes the answer
    // 0.
    EXPECT_EQ(OV_checkMouseCoordinates(OB_Get_Pointer(0), std::vector<int16_t>{20, 15}.data()), 0);
}

} // namespace
