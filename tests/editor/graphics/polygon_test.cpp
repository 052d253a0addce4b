// The polygon and polyline painters: pages read by the real reader, drawn
// into a frame buffer, hit tests, resizing and the page save.
#include "editor/graphics/polygon.h"
#include "editor/graphics/polyline.h"

#include "editor/base/mutil.h"
#include "editor/webeditor/webeditor_vm.h"
#include "shape_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

using namespace ptest;
using namespace shapetest;
using rastertest::Canvas;
using rastertest::kFill;
using vadtest::Page;

namespace {

// The painter type numbers as a page stores them; the save test below finds them again as the
// bytes 08 and 0D.
constexpr int kPolygon = 8;
constexpr int kPolyline = 13;

using Points = std::vector<std::pair<int, int>>;

// Builds a painter whose points follow the common body: writePainter calls p.after last, so the
// count and the pairs land behind the actions, repaints and function keys. The lambda holds its
// own copy of the points, so a Painter can sit in a case table and be written later.
Painter shape(int type, Box box, Points points, std::vector<Rep> repaints = {}, std::vector<Act> actions = {}) {
    Painter p{type, box, std::move(actions), std::move(repaints)};
    p.after = [points] {
        writeMultibyte(static_cast<int>(points.size()));
        for (auto [x, y] : points) writePair(x, y);
    };
    return p;
}

// Keeps zero bytes: the iterator pair sets the length, where a C string would end at the first 00.
std::string bytesOf(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

// Fits the box at 10,10 of 40 x 30 exactly: x runs from 10 to 50, y from 10 to 40.
const Points kTriangle = {{10, 40}, {50, 40}, {30, 10}};
const Act kWrite{0, 2, VadDest{"HIT", VT_CO}, VadSource{"1", VT_STRING}};

Box framed(int x, int y, int w, int h, bool filled) {
    Box box = boxOf(x, y, w, h, filled);
    box.frame = true;
    return box;
}

class PolygonPainter : public ShapePainterTest {
  protected:
    static PolygonObject *polygonAt(int16_t index = 0) {
        return reinterpret_cast<PolygonObject *>(OB_Get_Pointer(index));
    }
    static Points pointsOf(int16_t index = 0) {
        const PolygonObject *g = polygonAt(index);
        Points points;
        // A shape without a point array gives an empty list, whatever its count says.
        for (int i = 0; g->xs != nullptr && i < g->count; ++i) points.emplace_back(g->xs[i], g->ys[i]);
        return points;
    }
};

TEST_F(PolygonPainter, DrawsStretchedRotatedAndWithLineEnds) {
    Box line = boxOf(10, 10, 40, 30, false);
    line.frame = true;
    struct Case {
        const char *name;
        Painter painter;
        std::vector<Spot> spots;
    };
    // The wider triangle's right edge runs from (35,10) to (60,40), so at y 35 it passes x 55.8
    // and covers (53,35), which the plain one, at 46.7 there, leaves empty. The square's half
    // diagonal is 14.1, so turned by 45 its upper tip reaches y 15.9 and its old corners are bare.
    // (30,25) is the middle of the side from (50,40) back to (10,10), which a polygon draws and a
    // polyline does not.
    const std::vector<Case> cases = {
        {"a triangle", shape(kPolygon, boxOf(10, 10, 40, 30, true), kTriangle, {}, {kWrite}),
         {{30, 30, R}, {53, 35, kFill}, {10, 41, kFill}}},
        {"a triangle 10 wider", shape(kPolygon, boxOf(10, 10, 40, 30, true), kTriangle, {always(54, "10")}, {kWrite}),
         {{53, 35, R}, {58, 39, R}, {62, 39, kFill}}},
        {"a triangle moved by 5", shape(kPolygon, boxOf(10, 10, 40, 30, true), kTriangle, {always(52, "5")}),
         {{14, 39, kFill}, {16, 39, R}, {54, 39, R}}},
        {"a square rotated by 45 about its box's centre",
         shape(kPolygon, boxOf(20, 20, 20, 20, true), {{20, 20}, {40, 20}, {40, 40}, {20, 40}}, {always(56, "45")}),
         {{20, 20, kFill}, {30, 17, R}, {42, 30, R}, {30, 30, R}, {40, 40, kFill}}},
        {"a polyline heads both ends", shape(kPolyline, line, {{10, 10}, {50, 10}, {50, 40}}, {always(47, "3")}),
         {{25, 5, K}, {55, 25, K}, {30, 10, K}, {30, 25, kFill}}},
        {"a polygon ignores line ends", shape(kPolygon, line, {{10, 10}, {50, 10}, {50, 40}}, {always(47, "3")}),
         {{25, 5, kFill}, {55, 25, kFill}, {30, 10, K}, {30, 25, K}}},
        {"hidden", shape(kPolygon, boxOf(10, 10, 40, 30, true), kTriangle, {always(51, "1")}), {{30, 30, kFill}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectSpots(c.painter, c.spots);
    }
}

TEST_F(PolygonPainter, StretchesOfDegenerateAxes) {
    // Three points on one vertical: the x axis is not stretched.
    const Box box = framed(20, 10, 1, 40, false);
    EXPECT_EQ(drawn(shape(kPolygon, box, {{20, 10}, {20, 30}, {20, 50}}, {always(54, "10")})),
              drawn(shape(kPolygon, box, {{20, 10}, {20, 30}, {20, 50}})));
    // Two points on one vertical: the second moves by the width change.
    EXPECT_EQ(drawn(shape(kPolyline, box, {{20, 10}, {20, 50}}, {always(54, "10")})),
              drawn(shape(kPolyline, box, {{20, 10}, {30, 50}})));
    // All points at negative x: stretched relative to 0 (-10 grows by
    // 10 * 10 / 20).
    EXPECT_EQ(drawn(shape(kPolygon, box, {{-20, 10}, {-10, 30}, {-20, 50}}, {always(54, "10"), always(52, "40")})),
              drawn(shape(kPolygon, box, {{-20, 10}, {-5, 30}, {-20, 50}}, {always(52, "40")})));
}

// Drawing must stretch and rotate copies: if the stored points changed, each further draw would
// widen and turn the shape again.
TEST_F(PolygonPainter, DrawingLeavesHeapOneAndTheStoredPointsAsTheyWere) {
    ASSERT_EQ(loadPage({shape(kPolygon, boxOf(10, 10, 40, 30, true), kTriangle, {always(54, "10"), always(56, "30")})}),
              0);
    const uint32_t mark = MU_getMyHeapSize();
    Canvas canvas(80, 80);
    send(0, OBM_DRAW);
    // Shows that the shape was really drawn; otherwise the two checks after it would pass on a
    // draw that did nothing.
    EXPECT_NE(canvas.at(30, 30), kFill);
    EXPECT_EQ(MU_getMyHeapSize(), mark);
    EXPECT_EQ(pointsOf(), kTriangle);
}

TEST_F(PolygonPainter, PressesHitInsideThePolygonOnly) {
    struct Case {
        int x, y;
        int32_t answer;
    };
    // At y 25 the left edge passes x 20 exactly and that pixel still hits; at y 38 the right edge
    // passes 30 + 20 * 28 / 30 = 48.7, so 48 hits and 49 misses. The apex itself misses, the pixel
    // below it hits.
    const std::vector<Case> plain = {{20, 25, 0}, {48, 38, 0}, {19, 25, -1}, {49, 38, -1}, {30, 10, -1}, {30, 11, 0}};
    // Wider by 10: the top moves to (35,10) and the right corner to
    // (60,40).
    const std::vector<Case> wider = {{21, 25, -1}, {23, 25, 0}, {47, 25, 0}, {48, 25, -1}, {59, 39, 0}, {60, 39, -1}};
    for (const auto &[repaints, cases] : {std::pair{std::vector<Rep>{}, plain}, {{always(54, "10")}, wider}}) {
        OB_DeleteAllObjects();
        ASSERT_EQ(loadPage({shape(kPolygon, boxOf(10, 10, 40, 30, true), kTriangle, repaints, {kWrite})}), 0);
        Canvas canvas(80, 80);
        send(0, OBM_DRAW); // the repaint pass moves the box
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " of " + std::to_string(repaints.size()));
            // Emptied before each press, so a "1" can only come from this press and a miss is seen
            // to run no action.
            HT_writeContainer("HIT", "");
            EXPECT_EQ(send(0, OBM_PRESS, c.x, c.y), c.answer);
            EXPECT_EQ(co("HIT"), c.answer == 0 ? "1" : "");
        }
    }
    // Two points, or no actions: never hit.
    OB_DeleteAllObjects();
    ASSERT_EQ(loadPage({shape(kPolygon, boxOf(10, 10, 40, 30, true), {{10, 10}, {50, 40}}, {}, {kWrite}),
                        shape(kPolygon, boxOf(10, 10, 40, 30, true), kTriangle)}),
              0);
    // (30,30) lies well inside the triangle, so the second shape misses for its empty action list
    // alone.
    for (int16_t i = 0; i < 2; ++i) EXPECT_EQ(send(i, OBM_PRESS, 30, 30), -1) << i;
}

TEST_F(PolygonPainter, ResizeScalesThePoints) {
    ASSERT_EQ(loadPage({shape(kPolygon, boxOf(10, 10, 40, 30, true), kTriangle)}), 0);
    // The x and the y factor, passed by address: (10,40) becomes (10 * 2, 40 * 0.5) = (20,20).
    const double factors[2] = {2.0, 0.5};
    OB_SendMessage(0, OBM_RESIZED, 0, reinterpret_cast<intptr_t>(factors));
    EXPECT_EQ(pointsOf(), (Points{{20, 20}, {100, 20}, {60, 5}}));
    // An infinite factor leaves x as it was, while 1e300 is finite and its products stop at 32767,
    // the largest signed 16-bit value.
    const double bad[2] = {std::numeric_limits<double>::infinity(), 1e300};
    OB_SendMessage(0, OBM_RESIZED, 0, reinterpret_cast<intptr_t>(bad));
    EXPECT_EQ(pointsOf(), (Points{{20, 32767}, {100, 32767}, {60, 32767}}));
    OB_SendMessage(0, OBM_RESIZED, 0, 0);
    EXPECT_EQ(pointsOf(), (Points{{20, 32767}, {100, 32767}, {60, 32767}}));
}

TEST_F(PolygonPainter, PlainPolygonsAndPolylines) {
    Page page;
    page.painter(0, 0, 60, 60, "DefaultPolylineP").mb(1).pair(5, 5);
    page.painter(0, 0, 60, 60, "DefaultPolylineP").mb(3).pair(10, 10).pair(30, 10).pair(30, 40);
    page.painter(0, 0, 60, 60, "DefaultPolygoneP").mb(3).pair(40, 40).pair(60, 40).pair(50, 50);
    ASSERT_EQ(load(page.end().bytes()), 0);
    ASSERT_EQ(OB_HowManyObjects(), 3);
    EXPECT_EQ(polygonAt(2)->painter, nullptr);
    EXPECT_EQ(polygonAt(2)->shape, 0);
    for (int16_t i = 0; i < 3; ++i) {
        OB_Get_Pointer(i)->lineColor = K;
        OB_Get_Pointer(i)->fillColor = R;
        OB_Get_Pointer(i)->flags = OB_FLAG_FILLED;
    }
    Canvas canvas(80, 80);
    EXPECT_EQ(send(0, OBM_DRAW), 0);
    // One point makes no line: the draw answers 0 and leaves every pixel of the canvas as it was.
    expectPixels(canvas, [](int, int) { return kFill; });
    EXPECT_EQ(send(1, OBM_REDRAW), 1);
    send(2, OBM_REDRAW); // drawn only when forced
    // Just the two segments of the polyline and nothing between them, although its filled flag is
    // set; the polygon's redraw has added nothing either.
    expectPixels(canvas, [](int x, int y) {
        return (y == 10 && x >= 10 && x <= 30) || (x == 30 && y >= 10 && y <= 40) ? K : kFill;
    });
    send(2, OBM_DRAW);
    EXPECT_EQ(canvas.at(50, 45), R);
    // The plain polyline answers no save.
    EXPECT_EQ(OB_SendMessage(1, 236, 0, 0), OB_SquareNotify(1, 236, 0, 0));
}

TEST_F(PolygonPainter, CutAndBadPointLists) {
    struct Case {
        const char *name;
        Page page;
        int objects;
        int errorCode;
    };
    auto element = [](const char *cls) {
        Page p;
        p.painter(0, 0, 60, 60, cls);
        // The X classes carry a painter body before the count: the flags, a zero, and the empty
        // lists of actions, repaints and function keys, in the order writePainter uses.
        if (std::string(cls) != "DefaultPolygoneP") p.mb(8).mb(0).mb(0).mb(0).mb(0);
        return p;
    };
    // Zero points or one still make an object, which must take a draw and miss a press. A list
    // that ends before its count is met, or that lacks the count, leaves no object and the error
    // -1.
    const std::vector<Case> cases = {
        {"count 0", element("XPolygoneP").mb(0).end(), 1, 0},
        {"count 1", element("XPolylineP").mb(1).pair(3, 3).end(), 1, 0},
        {"count FF, two points", element("XPolygoneP").mb(0xFF).pair(1, 1).pair(2, 2), 0, -1},
        {"no count", element("DefaultPolygoneP"), 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OB_DeleteAllObjects();
        Pevrix.vad_errno = 0;
        load(c.page.bytes());
        EXPECT_EQ(OB_HowManyObjects(), c.objects);
        EXPECT_EQ(Pevrix.vad_errno, c.errorCode);
        Canvas canvas(80, 80);
        for (int16_t i = 0; i < OB_HowManyObjects(); ++i) {
            send(i, OBM_DRAW);
            EXPECT_EQ(send(i, OBM_PRESS, 3, 3), -1);
        }
    }
}

TEST_F(PolygonPainter, OldPagesCarryBodiesAndFourByteCounts) {
    const std::string zeros(7, '\0');
    Page page(104);
    // Two equal elements in a row: if the reader took too many or too few bytes for the first, the
    // second would not come out right.
    for (int i = 0; i < 2; ++i) {
        page.byte(23).pair(10, 10).pair(40, 30).byte(0).mb(kPolygon).mb(0).raw(zeros.substr(0, 4)).mb(8).raw(zeros);
        // The count as four bytes, highest first: 00 00 00 03 for three points.
        page.raw(std::string(3, '\0') + '\3').pair(10, 40).pair(50, 40).pair(30, 10);
    }
    ASSERT_EQ(load(page.bytes()), 0);
    ASSERT_EQ(OB_HowManyObjects(), 2);
    for (int16_t i = 0; i < 2; ++i) {
        EXPECT_NE(polygonAt(i)->painter, nullptr);
        EXPECT_EQ(pointsOf(i), kTriangle);
    }
    // An oval of a page before version 100 reads its body all the same.
    Page ovals(99);
    for (int i = 0; i < 2; ++i)
        ovals.byte(23).pair(10, 10).pair(40, 30).shortString("XOvalP").shortString("").raw(zeros.substr(0, 4))
            .mb(8).utf("").raw(zeros);
    OB_DeleteAllObjects();
    ASSERT_EQ(load(ovals.bytes()), 0);
    ASSERT_EQ(OB_HowManyObjects(), 2);
    for (int16_t i = 0; i < 2; ++i) EXPECT_NE(polygonAt(i)->painter, nullptr);
}

TEST_F(PolygonPainter, CyclicActionsRunForEveryShape) {
    const Act cyclic{4, 2, VadDest{"CYC", VT_CO}, VadSource{"1", VT_STRING}};
    for (int type : {7, kPolygon, kPolyline}) {
        SCOPED_TRACE(type);
        OB_DeleteAllObjects();
        HT_writeContainer("CYC", "");
        Painter p = shape(type, boxOf(10, 10, 40, 30, true), kTriangle, {}, {cyclic});
        if (type == 7) p.after = nullptr; // an oval has no points
        ASSERT_EQ(loadPage({p}), 0);
        EXPECT_EQ(send(0, OBM_PAGE_SHOWN), 0);
        EXPECT_EQ(co("CYC"), "1");
    }
}

// Widened as in the tests above, the right corner would go to 32767 + 32767 = 65534, beyond a
// signed 16-bit coordinate.
TEST_F(PolygonPainter, ExtremeCoordinatesStayWithin16Bits) {
    ASSERT_EQ(loadPage({shape(kPolygon, boxOf(0, 0, 40, 30, true), {{-32767, 0}, {32767, 0}, {0, 30}},
                              {always(54, "32767"), always(55, "32767"), always(56, "1e300")}, {kWrite})}),
              0);
    Canvas canvas(80, 80);
    send(0, OBM_DRAW);
    send(0, OBM_PRESS, 5, 5);
    // Only the stored points are checked: the draw and the press must return and leave them as
    // loaded.
    EXPECT_EQ(pointsOf(), (Points{{-32767, 0}, {32767, 0}, {0, 30}}));
}

TEST_F(PolygonPainter, SavedShapesReloadAsTheyWere) {
    ASSERT_EQ(loadPage({shape(kPolyline, boxOf(10, 10, 40, 30), {{10, 10}, {50, 10}, {50, 40}}),
                        shape(kPolygon, boxOf(10, 10, 40, 30), kTriangle)}),
              0);
    ASSERT_EQ(CODESYSTEQWRITER_openVad("s.vad"), 1);
    VadHeader header;
    CODESYSTEQWRITER_clearVadHeader(&header);
    CODESYSTEQWRITER_emitVadHeader(&header);
    // The shapes write into the file the writer has open, so these messages must come after the
    // header and before the close.
    for (int16_t i = 0; i < 2; ++i) EXPECT_EQ(OB_SendMessage(i, 236, CODESYSTEQWRITER_getCurrentFileHandle(), 0), 0);
    ASSERT_EQ(CODESYSTEQWRITER_closeVad(), 1);
    // Each point takes three bytes here, (50,40) being 01 90 28.
    const std::string saved = lvltest::fakeFile("s.vad");
    // Type, PLC-ID, the empty body, the count and the points.
    EXPECT_NE(saved.find(bytesOf({0x0D, 0x16, 0x08, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x50, 0x0A, 0x01, 0x90, 0x0A,
                                  0x01, 0x90, 0x28})),
              std::string::npos);
    EXPECT_NE(saved.find(bytesOf({0x08, 0x16, 0x08, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x50, 0x28, 0x01, 0x90, 0x28,
                                  0x00, 0xF0, 0x0A})),
              std::string::npos);
    // Removes the originals, so the checks below read what came from s.vad.
    OB_DeleteAllObjects();
    ASSERT_EQ(VM_loadVadFile("s.vad", 0, 0), 0);
    ASSERT_EQ(OB_HowManyObjects(), 2);
    EXPECT_EQ(polygonAt(0)->shape, PG_SHAPE_POLYLINE);
    EXPECT_EQ(pointsOf(0), (Points{{10, 10}, {50, 10}, {50, 40}}));
    EXPECT_EQ(polygonAt(1)->shape, PG_SHAPE_POLYGON);
    EXPECT_EQ(pointsOf(1), kTriangle);
}

} // namespace
