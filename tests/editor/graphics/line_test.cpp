// The line painter: end points from the box and the start point of pages
// of every version, drawing with repaints, scaling, saving and reloading,
// and the messages of the shape painters (rectangles and lines).
#include "editor/webeditor/webeditor_vm.h"
#include "editor/graphics/line.h"

#include "editor/graphics/rectangle.h"
#include "shape_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ptest;
using namespace shapetest;
using rastertest::Canvas;
using rastertest::kFill;
using vadtest::Page;

namespace {

// Element types as a page of version 104 or later stores them; older pages give a class name
// instead.
constexpr int kRectangle = 1, kLine = 2;

// The start point is not part of the common painter body, so it is handed over as a function that
// writes it after the body.
Painter line(Box box, int sx, int sy, std::vector<Rep> repaints = {}, std::vector<Act> actions = {}) {
    return Painter{kLine, box, std::move(actions), std::move(repaints), {}, [sx, sy] { writePair(sx, sy); }};
}

// Built byte by byte, because these strings contain zeros, at which a C string literal would end.
std::string bytesOf(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out += static_cast<char>(b);
    return out;
}

// A line element of an older page: the header, a body of no lists (none
// before version 100), the start point as two 4-byte integers.
std::string oldLine(int version, int x, int y, int w, int h, int sx, int sy) {
    // Follows the layouts by version: a class name before 104 and a type number at 104, a body
    // from 100 on, and an extra text in that body below 104.
    Page page(version);
    page.byte(23).pair(x, y).pair(w, h);
    if (version == 104)
        page.byte(0).mb(kLine).mb(0);
    else
        page.shortString("XLineP").shortString("").raw(version >= 100 ? bytesOf({0}) : "");
    page.raw(bytesOf({0, 0, 0, 0}));
    if (version >= 100) {
        page.mb(8);
        if (version < 104) page.utf("");
        page.raw(bytesOf({0, 0, 0, 0, 0, 0, 0}));
    }
    // High byte first, with just the lowest byte filled in, so a start point must lie between 0
    // and 255.
    page.raw(bytesOf({0, 0, 0, sx, 0, 0, 0, sy}));
    return page.bytes(); // older pages end with their data
}

class LinePainterTest : public PainterTest {
  protected:
    // The scale factor is global and applied while loading, so a factor left at 2 would double the
    // lines of the next test.
    void TearDown() override {
        VAD_setFactor(0, 1.0f);
        PainterTest::TearDown();
    }
    // Valid just for an index that holds a line, as nothing checks the cast.
    static LinePainter *lineAt(int16_t index = 0) { return reinterpret_cast<LinePainter *>(OB_Get_Pointer(index)); }
    static std::vector<int> ends(int16_t index = 0) {
        const LinePainter *l = lineAt(index);
        return {l->startX, l->startY, l->endX, l->endY};
    }
};

TEST_F(LinePainterTest, EndPointsFromTheBoxAndTheStartPoint) {
    struct Case {
        const char *name;
        std::function<int()> load;
        std::vector<int> ends;
    };
    // The end is the corner opposite the start. From (60,10) in the box 10, 10, 50, 30 that is
    // (10,40), and one pixel toward the start makes it (11,39). With height 0 there is no
    // diagonal, so x stays 10 + 50 = 60. Versions 99 and 100 keep (10,40).
    const std::vector<Case> cases = {
        {"105: the diagonal's end pulled toward the start",
         [this] { return loadPage({line(boxOf(10, 10, 50, 30), 60, 10)}); }, {60, 10, 11, 39}},
        {"105: a horizontal line keeps its end",
         [this] { return loadPage({line(boxOf(10, 10, 50, 0), 10, 10)}); }, {10, 10, 60, 10}},
        {"105: drawn upward to the right",
         [this] { return loadPage({line(boxOf(10, 10, 20, 20), 10, 30)}); }, {10, 30, 29, 11}},
        {"100: no pull", [this] { return load(oldLine(100, 10, 10, 50, 30, 60, 10)); },
         {60, 10, 10, 40}},
        {"99: no body, no pull", [this] { return load(oldLine(99, 10, 10, 50, 30, 60, 10)); },
         {60, 10, 10, 40}},
        {"104 at factor 2: the start point scaled",
         [this] {
             // Set before loading, since the end points are already scaled when the load returns:
             // start (120,20), opposite corner (20,80), pulled to (21,79).
             VAD_setFactor(0, 2.0f);
             return load(oldLine(104, 10, 10, 50, 30, 60, 10));
         },
         {120, 20, 21, 79}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the table, so the line of each case is object 0, and undoes the factor that a
        // case may have set.
        OB_DeleteAllObjects();
        VAD_setFactor(0, 1.0f);
        ASSERT_EQ(c.load(), 0);
        ASSERT_EQ(OB_HowManyObjects(), 1);
        EXPECT_EQ(ends(), c.ends);
    }
}

TEST_F(LinePainterTest, DrawsFollowingRepaintsAndScales) {
    ASSERT_EQ(loadPage({line(boxOf(10, 4, 12, 4), 10, 4)}), 0);
    {
        Canvas canvas(160, 120);
        EXPECT_EQ(send(0, OBM_DRAW), 0);
        // The box 10, 4, 12, 4 ends at (22,8), pulled back to (21,7): the last pixel of the line
        // is drawn and the corner itself is not.
        EXPECT_EQ(canvas.at(10, 4), K);
        EXPECT_EQ(canvas.at(21, 7), K);
        EXPECT_EQ(canvas.at(22, 8), kFill);
    }
    // One factor for x and one for y. The end points themselves are scaled and cut to whole
    // numbers: 21 * 1.5 = 31.5 gives 31 and 7 * 0.5 = 3.5 gives 3. Working from the scaled box
    // instead would give 32 for x.
    const double factors[2] = {1.5, 0.5};
    EXPECT_EQ(OB_SendMessage(0, OBM_RESIZED, 0, reinterpret_cast<intptr_t>(factors)), 0);
    {
        Canvas canvas(160, 120);
        send(0, OBM_DRAW);
        EXPECT_EQ(canvas.at(15, 2), K);
        EXPECT_EQ(canvas.at(31, 3), K);
        EXPECT_EQ(canvas.at(10, 4), kFill);
    }
    // A height offset goes to the lower end: here the start.
    OB_DeleteAllObjects();
    // The line runs upward from (10,30) to (29,11). The ten extra rows move the start to row 40,
    // while the upper end stays where it was.
    ASSERT_EQ(loadPage({line(boxOf(10, 10, 20, 20), 10, 30, {always(55, "10")})}), 0);
    {
        Canvas canvas(160, 120);
        send(0, OBM_DRAW);
        EXPECT_EQ(canvas.at(10, 40), K);
        EXPECT_EQ(canvas.at(29, 11), K);
        EXPECT_EQ(canvas.at(10, 30), kFill);
    }
    // Style 8: the box filled, no line and no frame.
    OB_DeleteAllObjects();
    // The frame is switched on as well, to show that this style suppresses it even with a line
    // width of 3.
    Box none = boxOf(10, 10, 20, 15, true, 8, 3);
    none.frame = true;
    ASSERT_EQ(loadPage({line(none, 10, 10)}), 0);
    {
        Canvas canvas(160, 120);
        send(0, OBM_DRAW);
        expectPixels(canvas, [](int x, int y) { return x >= 10 && x < 30 && y >= 10 && y < 25 ? R : kFill; });
    }
    // Arrow code from a repaint's stored text, width from another.
    OB_DeleteAllObjects();
    // The line runs along row 20 to x 40. Column 25 is where the head is widest, five rows above
    // and below the line, and column 24 is already free of it.
    ASSERT_EQ(loadPage({line(boxOf(0, 20, 40, 0), 0, 20, {always(47, "2"), always(84, "1")})}), 0);
    {
        Canvas canvas(160, 120);
        send(0, OBM_DRAW);
        EXPECT_EQ(canvas.at(25, 15), K);
        EXPECT_EQ(canvas.at(25, 25), K);
        EXPECT_EQ(canvas.at(24, 15), kFill);
    }
}

TEST_F(LinePainterTest, ResizeFactorsThatAreNoNumbers) {
    ASSERT_EQ(loadPage({line(boxOf(10, 4, 12, 4), 10, 4)}), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        const double *factors;
        std::vector<int> ends;
    };
    // The messages go to the same line one after another, so each result builds on the last: 21 *
    // 0.5 = 10.5 gives 10, and the huge factors then start from (5,4) and (10,7).
    const double halfNan[2] = {0.5, nan}, huge[2] = {1e300, -1e300};
    EXPECT_EQ(OB_SendMessage(0, OBM_RESIZED, 0, 0), 0);
    EXPECT_EQ(ends(), (std::vector<int>{10, 4, 21, 7})) << "no factors";
    OB_SendMessage(0, OBM_RESIZED, 0, reinterpret_cast<intptr_t>(halfNan));
    EXPECT_EQ(ends(), (std::vector<int>{5, 4, 10, 7})) << "NaN leaves its axis";
    OB_SendMessage(0, OBM_RESIZED, 0, reinterpret_cast<intptr_t>(huge));
    EXPECT_EQ(ends(), (std::vector<int>{32767, -32768, 32767, -32768})) << "held within 16 bits";
}

TEST_F(LinePainterTest, RepaintTextsThatAreNoNumbers) {
    // These texts have no expected picture. The draw and the redraw just have to come to an end
    // with each of them.
    for (const char *text : {"abc", "", "-5", "99999999999", "nan"}) {
        SCOPED_TRACE(text);
        OB_DeleteAllObjects();
        ASSERT_EQ(loadPage({line(boxOf(10, 10, 30, 20), 10, 10,
                                 {always(84, text), always(92, text), always(47, text), always(52, text),
                                  always(55, text)})}),
                  0);
        Canvas canvas(64, 48);
        send(0, OBM_DRAW);
        send(0, OBM_REDRAW);
    }
    // No number leaves the attribute: a width-3 solid line stays.
    OB_DeleteAllObjects();
    // Three rows, 9 to 11, show that width 3 survived both texts.
    ASSERT_EQ(loadPage({line(boxOf(10, 10, 30, 0, false, 0, 3), 10, 10, {always(84, "abc"), always(92, "x")})}), 0);
    Canvas canvas(64, 48);
    send(0, OBM_DRAW);
    for (int y : {9, 10, 11}) EXPECT_EQ(canvas.at(20, y), K) << y;
}

TEST_F(LinePainterTest, EveryPrefixOfAnElement) {
    std::string full;
    {
        // Writes a real page with a line and a rectangle, then takes its bytes, so that the cuts
        // below fall in each part of the format.
        ASSERT_EQ(CODESYSTEQWRITER_openVad("p.vad"), 1);
        VadHeader header;
        CODESYSTEQWRITER_clearVadHeader(&header);
        CODESYSTEQWRITER_emitVadHeader(&header);
        writePainter(line(boxOf(10, 10, 50, 30), 60, 10, {always(55, "3")}));
        writePainter(Painter{kRectangle, boxOf(1, 2, 3, 4), {}, {always(41, "1")}});
        ASSERT_EQ(CODESYSTEQWRITER_closeVad(), 1);
        full = lvltest::fakeFile("p.vad");
    }
    ASSERT_GT(full.size(), 10u);
    // A cut page may give no object, one or both, and the result of the load is left open.
    // Whatever did get into the table must be complete enough to be drawn.
    for (size_t n = 1; n <= full.size(); ++n) {
        OB_DeleteAllObjects();
        // The error number keeps its value between loads, so it is cleared before each one.
        Pevrix.vad_errno = 0;
        load(full.substr(0, n));
        EXPECT_LE(OB_HowManyObjects(), 2) << n;
        for (int16_t i = 0; i < OB_HowManyObjects(); ++i) {
            Canvas canvas(37, 23);
            send(i, OBM_DRAW);
        }
    }
    // The page ending inside the start pair fails as a body does.
    const size_t pairEnd = full.find(bytesOf({0x01, 0xE0, 0x0A}));
    ASSERT_NE(pairEnd, std::string::npos);
    OB_DeleteAllObjects();
    Pevrix.vad_errno = 0;
    load(full.substr(0, pairEnd + 2));
    // A line without its start point has no end points, so the object is taken out again and the
    // error is set.
    EXPECT_EQ(OB_HowManyObjects(), 0);
    EXPECT_EQ(Pevrix.vad_errno, -1);
    // Counts of FF.
    OB_DeleteAllObjects();
    // All four counts are as large as a byte allows while the page has no entries for them. The
    // loads just have to return.
    load(Page().painter(1, 1, 5, 5, "XLineP").mb(8).mb(0).raw(bytesOf({0xFF, 0xFF, 0xFF, 0xFF})).end().bytes());
    load(Page().painter(1, 1, 5, 5, "XRectangleP").mb(8).mb(0).raw(bytesOf({0xFF, 0xFF, 0xFF, 0xFF})).end().bytes());
}

TEST_F(LinePainterTest, SavedLinesReloadWithTheSameEnds) {
    struct Case {
        const char *name;
        int moveTo; // -1: as loaded
        std::vector<int> ends;
    };
    // Moving the box from x 10 to 20 shifts both ends by 10: 60 to 70 and 11 to 21. The pull of
    // one pixel must not be applied again with each save.
    for (const Case &c : std::vector<Case>{{"as loaded", -1, {60, 10, 11, 39}}, {"moved", 20, {70, 10, 21, 39}}}) {
        SCOPED_TRACE(c.name);
        OB_DeleteAllObjects();
        ASSERT_EQ(loadPage({line(boxOf(10, 10, 50, 30), 60, 10)}), 0);
        VadObject *object = OB_Get_Pointer(0);
        if (c.moveTo >= 0) {
            object->x = static_cast<int16_t>(c.moveTo);
            // Sent without factors, so nothing is scaled: the line just takes over the box as it
            // now stands, start point included.
            OB_SendMessage(0, OBM_RESIZED, 0, 0);
        }
        ASSERT_EQ(CODESYSTEQWRITER_openVad("s.vad"), 1);
        // The steps must follow the order in which the reader expects them: page header, settings,
        // element header, painter body and, last, the start point.
        VadHeader header;
        CODESYSTEQWRITER_clearVadHeader(&header);
        CODESYSTEQWRITER_emitVadHeader(&header);
        CODESYSTEQWRITER_writeGlobalSettings(object);
        writePainterHeader(kLine, object->plcId, object->x, object->y, object->width, object->height);
        CODESYSTEQWRITER_saveMPainter(CODESYSTEQWRITER_getCurrentFileHandle(), object, &lineAt()->painter);
        LN_writeStartPair(object);
        ASSERT_EQ(CODESYSTEQWRITER_closeVad(), 1);
        const std::string saved = lvltest::fakeFile("s.vad");
        if (c.moveTo < 0) {
            EXPECT_NE(saved.find(bytesOf({0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0xE0, 0x0A})), std::string::npos);
        }
        // The saved page must come back as object 0. From here on the pointer taken before the
        // save is no longer used.
        OB_DeleteAllObjects();
        ASSERT_EQ(VM_loadVadFile("s.vad", 0, 0), 0);
        ASSERT_EQ(OB_HowManyObjects(), 1);
        EXPECT_EQ(ends(), c.ends);
    }
    // A rectangle without painter part saves an empty body and comes back
    // with an empty one.
    OB_DeleteAllObjects();
    // Version 99 has no painter body, so the rectangle is loaded with a null painter, and the save
    // below has to cope with that.
    ASSERT_EQ(load(Page(99).byte(23).pair(3, 4).pair(5, 6).shortString("XRectangleP").shortString("")
                       .raw(bytesOf({0, 0, 0, 0})).bytes()),
              0);
    VadObject *object = OB_Get_Pointer(0);
    ASSERT_EQ(reinterpret_cast<MP_ShapeObject *>(object)->painter, nullptr);
    ASSERT_EQ(CODESYSTEQWRITER_openVad("r.vad"), 1);
    VadHeader header;
    CODESYSTEQWRITER_clearVadHeader(&header);
    CODESYSTEQWRITER_emitVadHeader(&header);
    writePainterHeader(kRectangle, 0, object->x, object->y, object->width, object->height);
    CODESYSTEQWRITER_saveMPainter(CODESYSTEQWRITER_getCurrentFileHandle(), object, nullptr);
    ASSERT_EQ(CODESYSTEQWRITER_closeVad(), 1);
    EXPECT_NE(lvltest::fakeFile("r.vad").find(bytesOf({0x08, 0x00, 0x00, 0x00, 0x00})), std::string::npos);
    OB_DeleteAllObjects();
    ASSERT_EQ(VM_loadVadFile("r.vad", 0, 0), 0);
    ASSERT_EQ(OB_HowManyObjects(), 1);
    const MPainter *part = reinterpret_cast<MP_ShapeObject *>(OB_Get_Pointer(0))->painter;
    ASSERT_NE(part, nullptr);
    // The sum is 0 just when the three lists are empty, as none of the counts is negative.
    EXPECT_EQ(part->nActions + part->nRepaints + part->nFKeys, 0);
    EXPECT_EQ(OB_Get_Pointer(0)->notify, rectangleNotify);
}

// --- Messages of the shape painters ------------------------------------------------------

TEST_F(LinePainterTest, PointerAndOtherMessages) {
    // Each action writes "1" into a container of its own, so press and release can be told apart.
    const std::vector<Act> actions = {
        {0, 2, VadDest{"down", VT_CO}, VadSource{"1", VT_STRING}},
        {1, 2, VadDest{"up", VT_CO}, VadSource{"1", VT_STRING}},
    };
    struct Case {
        const char *name;
        std::function<int()> load;
        bool pointer; // presses and releases run actions
    };
    // The line carries the same actions as the first rectangle and still ignores the pointer, so
    // it is the type that decides. The version-99 rectangle has no painter part and so nothing to
    // run.
    const std::vector<Case> cases = {
        {"rectangle", [&] { return loadPage({Painter{kRectangle, boxOf(10, 10, 20, 20), actions}}); },
         true},
        {"version-99 rectangle",
         [this] {
             return load(Page(99).byte(23).pair(10, 10).pair(20, 20).shortString("XRectangleP").shortString("")
                               .raw(bytesOf({0, 0, 0, 0})).bytes());
         },
         false},
        {"line", [&] { return loadPage({line(boxOf(10, 10, 20, 20), 10, 10, {}, actions)}); },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OB_DeleteAllObjects();
        HT_writeContainer("down", "0");
        HT_writeContainer("up", "0");
        ASSERT_EQ(c.load(), 0);
        nMouseDownActions = 0;
        EXPECT_EQ(send(0, OBM_PRESS, 5, 15), -1) << "outside";
        EXPECT_EQ(send(0, OBM_PRESS, 15, 15), c.pointer ? 0 : -1);
        EXPECT_EQ(co("down"), c.pointer ? "1" : "0");
        EXPECT_EQ(nMouseDownActions, c.pointer ? 1 : 0);
        // The box covers 10 to 29, so 30 is the first column outside and (29,29) the last pixel
        // inside. The release outside does not use up the press: the one that follows still runs
        // its action.
        EXPECT_EQ(send(0, OBM_RELEASE, 30, 15), -1) << "outside";
        EXPECT_EQ(co("up"), "0");
        EXPECT_EQ(send(0, OBM_RELEASE, 29, 29), c.pointer ? 0 : -1);
        EXPECT_EQ(co("up"), c.pointer ? "1" : "0");
        EXPECT_EQ(send(0, OBM_SELECTABLE), c.pointer ? 1 : 0);
        EXPECT_EQ(send(0, OBM_CLASS_CODE), 0);
        // Resizing keeps the current box as the loaded one.
        OB_Get_Pointer(0)->x = 40;
        EXPECT_EQ(OB_SendMessage(0, OBM_RESIZED, 0, 0), 0);
        Canvas canvas(160, 120);
        send(0, OBM_DRAW);
        EXPECT_EQ(OB_Get_Pointer(0)->x, 40) << "the next pass starts from the resized box";
        // 242 makes the object the editor's selection; 236 with a handle
        // that is no page being written writes nothing.
        VM_clearSelection();
        EXPECT_EQ(OB_SendMessage(0, 236, 7, 0), 0);
        EXPECT_EQ(send(0, 242), 0);
        EXPECT_EQ(DS_obj, 0);
        // The selection points into the object table, so it is cleared before the next case
        // deletes the objects.
        EXPECT_EQ(DS_pObj, OB_Get_Pointer(0));
        VM_clearSelection();
    }
}

TEST_F(LinePainterTest, NoOperationPressesAndCyclicActions) {
    // An action that changes nothing. The press is still answered with 0 and noted in g_isNOP, but
    // such an action alone does not make the object selectable.
    const Act nop{0, 45, VadDest{"", VT_STRING}, VadSource{"", VT_STRING}};
    ASSERT_EQ(loadPage({Painter{kRectangle, boxOf(10, 10, 20, 20), {nop}}}), 0);
    EXPECT_EQ(send(0, OBM_SELECTABLE), 0);
    g_isNOP = 0;
    EXPECT_EQ(send(0, OBM_PRESS, 15, 15), 0);
    EXPECT_EQ(g_isNOP, 1);
    // Trigger-4 actions run on the cyclic event only when the page marked
    // the object as having them.
    for (const int kind : {kRectangle, kLine}) {
        SCOPED_TRACE(kind);
        OB_DeleteAllObjects();
        HT_writeContainer("tick", "");
        // The second action hangs on the press trigger. Its "p" must not turn up in "tick", which
        // shows that the event picks actions by trigger.
        const std::vector<Act> cyclic = {{4, 16, VadDest{"tick", VT_CO}, VadSource{"x", VT_STRING}},
                                         {0, 16, VadDest{"tick", VT_CO}, VadSource{"p", VT_STRING}}};
        Painter p = kind == kLine ? line(boxOf(10, 10, 20, 20), 10, 10, {}, cyclic)
                                  : Painter{kRectangle, boxOf(10, 10, 20, 20), cyclic};
        ASSERT_EQ(loadPage({p}), 0);
        // Loading sets flag 0x40 because the page holds a trigger-4 action. A line gets it too,
        // although it ignores presses.
        ASSERT_NE(OB_Get_Pointer(0)->flags & 0x40, 0);
        EXPECT_EQ(send(0, OBM_PAGE_SHOWN), 0);
        EXPECT_EQ(co("tick"), "x");
        OB_Get_Pointer(0)->flags &= static_cast<uint8_t>(~0x40);
        send(0, OBM_PAGE_SHOWN);
        EXPECT_EQ(co("tick"), "x");
    }
}

} // namespace
