// The raster core on small buffers: exact pixels of lines, rectangles,
// rounded rectangles, ellipses and polygons, the clipping list, the copy to
// the device screen and the driver's geometry state.
#include "editor/graphics/graphdrv.h"

#include <functional>
#include <gtest/gtest.h>

#include "editor/base/main.h"
#include "raster_test_util.h"

using namespace rastertest;

namespace {

using Rows = std::map<int, std::vector<std::pair<int, int>>>;

// One picture test: buffer size, drawing, and the inclusive x ranges expected per row. Rows not
// listed must stay untouched.
struct Case {
    const char *name;
    int width, height;
    std::function<void()> draw;
    Rows want;
};

// Each case gets its own Canvas, made before its drawing runs, so neither ink nor a clipping list
// set by one case may reach the next.
void runCases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        Canvas canvas(c.width, c.height);
        c.draw();
        const std::string failure = compare(canvas, gridOf(c.width, c.height, c.want), c.name);
        EXPECT_EQ(failure, "") << failure;
    }
}

// The list {0,0,9,9} and its additions, owned by the test.
struct ClipList {
    UVector list;
    std::vector<ClipRect> rects;
    // The list receives the addresses of the elements inside rects. The member is filled before
    // the body runs and must not be resized afterwards, since growth would move the elements.
    explicit ClipList(std::vector<ClipRect> r) : rects(std::move(r)) {
        V_init(&list);
        for (ClipRect &rect : rects) V_addElement(&list, &rect);
    }
    // The null callback means no clean-up call per element; the rectangles belong to rects and go
    // with it.
    ~ClipList() { V_removeAllElements(&list, nullptr); }
};

} // namespace

TEST(RasterLines, PixelExact) {
    // The minor coordinate is truncated, counting from the left or top end. (0,0)-(3,1) gives y =
    // x/3 = 0, 0, 0, 1. (7,0)-(0,3) is walked from x = 0 with y = 3 - 3x/7, so x = 2 still has y =
    // 3 and x = 3 has y = 2. In the far case the x distance is 4000000000, too large for a 32-bit
    // int, and y is 2 across the whole screen.
    runCases({
        {"line_shallow", 8, 8, [] { G_DrawLine(0, 0, 3, 1, kInk); }, {{0, {{0, 2}}}, {1, {{3, 3}}}}},
        {"line_point", 8, 8, [] { G_DrawLine(2, 2, 2, 2, kInk); }, {{2, {{2, 2}}}}},
        {"line_beyond_right", 8, 8, [] { G_DrawLine(3, 1, 50, 1, kInk); }, {{1, {{3, 7}}}}},
        {"line_truncates_toward_zero", 8, 8, [] { G_DrawLine(7, 0, 0, 3, kInk); },
         {{0, {{7, 7}}}, {1, {{5, 6}}}, {2, {{3, 4}}}, {3, {{0, 2}}}}},
        {"line_steep", 8, 8, [] { G_DrawLine(1, 0, 3, 7, kInk); },
         {{0, {{1, 1}}}, {1, {{1, 1}}}, {2, {{1, 1}}}, {3, {{1, 1}}}, {4, {{2, 2}}}, {5, {{2, 2}}}, {6, {{2, 2}}},
          {7, {{3, 3}}}}},
        {"line_vertical_off_top", 8, 8, [] { G_DrawLine(4, -30, 4, 2, kInk); }, {{0, {{4, 4}}}, {1, {{4, 4}}}, {2, {{4, 4}}}}},
        // Far ends cost nothing and still hit the same pixels.
        {"line_far_ends", 8, 8, [] { G_DrawLine(-2000000000, 0, 2000000000, 4, kInk); }, {{2, {{0, 7}}}}},
    });
}

TEST(RasterRects, OutlineAndFill) {
    Rows border;
    border[0] = {{0, 7}};
    border[7] = {{0, 7}};
    for (int y = 1; y < 7; ++y) border[y] = {{0, 0}, {7, 7}};
    // Edges are clipped, not moved. The box at (-2, -2) of 6 x 5 has its right edge at x = 3 and
    // its bottom at y = 2; its left and top edges are off the screen and must not appear at column
    // 0 or row 0. A zero width or negative height draws nothing.
    runCases({
        {"rect_width0", 8, 8, [] { G_DrawRect(1, 1, 0, 4, kInk); }, {}},
        {"rect_width1", 8, 8, [] { G_DrawRect(1, 1, 1, 4, kInk); },
         {{1, {{1, 1}}}, {2, {{1, 1}}}, {3, {{1, 1}}}, {4, {{1, 1}}}}},
        {"rect_border", 8, 8, [] { G_DrawRect(0, 0, 8, 8, kInk); }, border},
        {"rect_off_corner", 8, 8, [] { G_DrawRect(-2, -2, 6, 5, kInk); }, {{0, {{3, 3}}}, {1, {{3, 3}}}, {2, {{0, 3}}}}},
        {"fill_negative_height", 8, 8, [] { G_FillRect(1, 1, 4, -2, kInk); }, {}},
        {"fill_corner", 8, 8, [] { G_FillRect(6, 6, 5, 5, kInk); }, {{6, {{6, 7}}}, {7, {{6, 7}}}}},
    });
    // The XOR frame is drawn in colour 0.
    Canvas canvas(4, 4);
    // Pixel (1, 1) lies inside the frame and keeps the start colour, so only the outline is
    // written.
    G_DrawXORRect(0, 0, 0, 4, 4);
    EXPECT_EQ(canvas.at(0, 0), 0u);
    EXPECT_EQ(canvas.at(1, 1), kFill);
}

TEST(RasterClipping, SpansOfTheList) {
    ClipList one({{0, 0, 9, 9}});
    // A ClipRect is x, y, width, height, and x + width itself is still inside: {0, 0, 9, 9} lets
    // columns 0..9 through and {7, 0, 4, 9} columns 7..11. The two overlap in 7..9, and together
    // they leave 5..11 of the bar at 5..14.
    ClipList two({{0, 0, 9, 9}, {7, 0, 4, 9}});
    UVector empty;
    V_init(&empty);
    // A list without rectangles blocks all drawing, while having no list at all blocks none. The
    // clip_none case comes right after clip_empty and passes only if the new Canvas starts without
    // the earlier list. The lists are declared outside because the lambdas run later, inside
    // runCases.
    runCases({
        {"clip_one", 20, 10, [&] {
             G_setClippingRegionsListPointer(&one.list);
             G_FillRect(5, 3, 10, 1, kInk);
         },
         {{3, {{5, 9}}}}},
        {"clip_two", 20, 10, [&] {
             G_setClippingRegionsListPointer(&two.list);
             G_FillRect(5, 3, 10, 1, kInk);
         },
         {{3, {{5, 11}}}}},
        {"clip_empty", 20, 10, [&] {
             G_setClippingRegionsListPointer(&empty);
             G_FillRect(5, 3, 10, 1, kInk);
             G_SetPixel(1, 1, kInk);
             G_DrawLine(0, 0, 19, 9, kInk);
         },
         {}},
        {"clip_none", 20, 10, [] { G_FillRect(5, 3, 10, 1, kInk); }, {{3, {{5, 14}}}}},
        {"clip_pixels_and_columns", 20, 10, [&] {
             G_setClippingRegionsListPointer(&one.list);
             // Column 10 is the first one outside and (9, 9) the last pixel inside, so this pair
             // fixes the edge of the rectangle. The order of ranges within an expected row does
             // not matter.
             G_SetPixel(10, 3, kInk);
             G_SetPixel(9, 9, kInk);
             G_DrawLine(12, 0, 12, 9, kInk);
             G_DrawLine(4, 5, 4, 9, kInk);
         },
         {{9, {{9, 9}, {4, 4}}}, {5, {{4, 4}}}, {6, {{4, 4}}}, {7, {{4, 4}}}, {8, {{4, 4}}}}},
    });
}

TEST(RasterRoundRects, CornersOfQuarterCircles) {
    // Diameter 10 means radius 5, so rows 0..4 and 15..19 are shortened and rows 5..14 are full.
    // Row y and row 19 - y share their range, which is why they are filled in pairs.
    Rows round;
    for (int y : {0, 19}) round[y] = {{5, 14}};
    for (int y : {1, 18}) round[y] = {{2, 17}};
    for (int y : {2, 3, 4, 15, 16, 17}) round[y] = {{1, 18}};
    for (int y = 5; y <= 14; ++y) round[y] = {{0, 19}};
    Rows full;
    for (int y = 0; y < 20; ++y) full[y] = {{0, 19}};
    // Diameters 0 and 1 both give a plain rectangle, as half of 1 is 0 in whole numbers.
    runCases({
        {"round_fill_10", 20, 20, [] { G_FillRoundRect(0, 0, 20, 20, 10, kInk); }, round},
        {"round_fill_d0", 20, 20, [] { G_FillRoundRect(0, 0, 20, 20, 0, kInk); }, full},
        {"round_fill_d1", 20, 20, [] { G_FillRoundRect(0, 0, 20, 20, 1, kInk); }, full},
        {"round_draw_4", 8, 8, [] { G_DrawRoundRect(0, 0, 8, 8, 4, kInk); },
         {{0, {{2, 5}}}, {1, {{1, 1}, {6, 6}}}, {2, {{0, 0}, {7, 7}}}, {3, {{0, 0}, {7, 7}}}, {4, {{0, 0}, {7, 7}}},
          {5, {{0, 0}, {7, 7}}}, {6, {{1, 1}, {6, 6}}}, {7, {{2, 5}}}}},
    });
    // A huge diameter walks only the rows on the screen.
    Canvas canvas(8, 8);
    // No picture is compared here; the test passes by returning. With a radius of 1000000000, a
    // loop over the whole corner would take far too long.
    G_FillRoundRect(0, 0, 8, 8, 2000000000, kInk);
    G_DrawRoundRect(-1000000000, -1000000000, 2000000000, 2000000000, 2000000000, kInk);
}

TEST(RasterEllipses, FillAndOutline) {
    // The filled oval spans 2 * ry rows: centre 10 and ry 5 give rows 5..14, without row 15. The
    // outline below includes both ends, so ry 3 gives rows 7..13. Code that lays one over the
    // other has to allow for that row.
    Rows oval;
    for (int y : {5, 14}) oval[y] = {{9, 11}};
    for (int y : {6, 7, 12, 13}) oval[y] = {{8, 12}};
    for (int y = 8; y <= 11; ++y) oval[y] = {{7, 13}};
    runCases({
        {"fill_oval", 20, 20, [] { G_FillOval(10, 10, 3, 5, kInk); }, oval},
        {"fill_oval_ry0", 20, 20, [] { G_FillOval(10, 10, 3, 0, kInk); }, {}},
        {"draw_ellipse", 20, 20, [] { G_DrawEllipse(10, 10, 4, 3, kInk); },
         {{7, {{10, 10}}}, {13, {{10, 10}}}, {8, {{8, 9}, {11, 12}}}, {12, {{8, 9}, {11, 12}}},
          {9, {{7, 7}, {13, 13}}}, {11, {{7, 7}, {13, 13}}}, {10, {{6, 6}, {14, 14}}}}},
        {"draw_ellipse_rx0", 20, 20, [] { G_DrawEllipse(10, 10, 0, 5, kInk); }, {{5, {{10, 10}}}, {15, {{10, 10}}}}},
        {"draw_ellipse_rx_negative", 20, 20, [] { G_DrawEllipse(10, 10, -1, 5, kInk); }, {}},
    });
    // The outline of the midpoint ellipse goes through the pixel function.
    static std::vector<std::pair<int, int>> plotted;
    plotted.clear();
    // Centre 0 makes the limits simple: no plotted point may go beyond the radii, 2 in x and 1 in
    // y. No Canvas is needed, as the points go to the vector.
    __Ellipse(0, 0, 2, 1, 0, 0, 1, kInk, [](int x, int y, Color) { plotted.emplace_back(x, y); });
    EXPECT_FALSE(plotted.empty());
    for (const auto &[x, y] : plotted) {
        EXPECT_LE(std::abs(x), 2);
        EXPECT_LE(std::abs(y), 1);
    }
}

TEST(RasterPolygons, EvenOddFill) {
    // Static, so the captureless lambdas below can use the arrays.
    static const int16_t xs[] = {2, 12, 2}, ys[] = {2, 2, 8};
    // The slanted edge is at x = 12 - 10(y - 2)/6, and a pixel on the right crossing is left out.
    // Row 3 crosses at 10.33 and fills up to 10; row 5 crosses at exactly 7 and fills up to 6. The
    // bottom row, y = 8, is left out as well.
    const Rows triangle = {{2, {{2, 11}}}, {3, {{2, 10}}}, {4, {{2, 8}}}, {5, {{2, 6}}}, {6, {{2, 5}}}, {7, {{2, 3}}}};
    Rows moved;
    for (const auto &[y, ranges] : triangle) moved[y + 2] = {{ranges[0].first + 1, ranges[0].second + 1}};
    static const int16_t sliverX[] = {1, 5, 9}, sliverY[] = {4, 4, 4};
    // Fill and outline differ at the borders: row 2 is filled to 11, but its outline reaches 12. A
    // flat polygon has no area and fills nothing, while two vertices still outline as a line. Too
    // few points or a null array draw nothing.
    runCases({
        {"fill_triangle", 16, 12, [] { G_FillPolygon(xs, ys, 3, 0, 0, kInk); }, triangle},
        {"fill_triangle_moved", 16, 12, [] { G_FillPolygon(xs, ys, 3, 1, 2, kInk); }, moved},
        {"fill_sliver", 16, 12, [] { G_FillPolygon(sliverX, sliverY, 3, 0, 0, kInk); }, {}},
        {"fill_count_1", 16, 12, [] { G_FillPolygon(xs, ys, 1, 0, 0, kInk); }, {}},
        {"fill_null_arrays", 16, 12, [] { G_FillPolygon(nullptr, ys, 3, 0, 0, kInk); }, {}},
        {"draw_two_vertices", 16, 12, [] { G_DrawPolygon(xs, ys, 2, 0, 0, kInk); }, {{2, {{2, 12}}}}},
        {"draw_one_vertex", 16, 12, [] { G_DrawPolygon(xs, ys, 1, 0, 0, kInk); }, {}},
        {"draw_triangle", 16, 12, [] { G_DrawPolygon(xs, ys, 3, 0, 0, kInk); },
         {{2, {{2, 12}}}, {3, {{2, 2}, {11, 11}}}, {4, {{2, 2}, {9, 10}}}, {5, {{2, 2}, {7, 8}}}, {6, {{2, 2}, {6, 6}}},
          {7, {{2, 2}, {4, 5}}}, {8, {{2, 3}}}}},
    });
}

TEST(RasterPolygons, ACombOfMoreThan256CrossingsUsesTheFirst256) {
    // 150 teeth: 300 crossings on row 1, each tooth one column wide at x = 2k.
    std::vector<int16_t> xs, ys;
    // Each tooth adds (2k, 0), (2k+1, 0), (2k+1, 3), (2k+2, 3). On row 1 that puts a vertical edge
    // at each whole x from 1 up.
    for (int k = 0; k < 150; ++k) {
        xs.insert(xs.end(), {static_cast<int16_t>(2 * k), static_cast<int16_t>(2 * k + 1)});
        ys.insert(ys.end(), {0, 0});
        xs.insert(xs.end(), {static_cast<int16_t>(2 * k + 1), static_cast<int16_t>(2 * k + 2)});
        ys.insert(ys.end(), {3, 3});
    }
    // Ends the last tooth with a vertical edge at x = 300, the 300th crossing. Without this point
    // the closing edge would run slanted from (300, 3) to (0, 0) through the teeth.
    xs.push_back(300);
    ys.push_back(0);
    Canvas canvas(320, 4);
    G_FillPolygon(xs.data(), ys.data(), static_cast<uint32_t>(xs.size()), 0, 0, kInk);
    // Row 1 holds teeth until the 256 crossings collected run out.
    int filled = 0;
    for (int x = 0; x < 320; ++x) filled += canvas.at(x, 1) == kInk;
    EXPECT_GT(filled, 0);
    int lastInk = -1;
    for (int x = 0; x < 320; ++x)
        if (canvas.at(x, 1) == kInk) lastInk = x;
    // The 256th crossing is at x = 256, so ink must end there; with all 300 crossings it would go
    // on to 299. The bound of 260 leaves a little room and still tells the two apart.
    EXPECT_LT(lastInk, 260);
    // Counts of 65535 with arrays that long stay inside.
    std::vector<int16_t> many(65535, 0), manyY(65535, 0);
    // x runs from -50 to 349 and y from -2 to 4, so vertices lie beyond each side of the 320 x 4
    // buffer. No picture is compared; the calls only have to finish.
    for (size_t k = 0; k < many.size(); ++k) {
        many[k] = static_cast<int16_t>(k % 400 - 50);
        manyY[k] = static_cast<int16_t>(k % 7 - 2);
    }
    G_FillPolygon(many.data(), manyY.data(), 65535, 0, 0, kInk);
    G_DrawPolygon(many.data(), manyY.data(), 65535, -40000, 5, kInk);
}

TEST(RasterFlush, DeviceWordsPerOrientation) {
    // index gives the device word where page pixel (x, y) must arrive. The page is 3 x 2; for
    // orientations 1 and 3 the device is 2 wide and 3 high. Pixel (0, 0) goes to word 0 for
    // orientations 0 and 4, to word 5 for 2, to word 1 for 3 and to word 4 for 1.
    struct Orientation {
        int orientation;
        std::function<int(int, int)> index;
    } orientations[] = {
        {0, [](int x, int y) { return y * 3 + x; }},
        {4, [](int x, int y) { return y * 3 + x; }},
        {2, [](int x, int y) { return 5 - (y * 3 + x); }},
        {3, [](int x, int y) { return x * 2 + 1 - y; }},
        {1, [](int x, int y) { return (2 - x) * 2 + y; }},
    };
    // The alignment is global and is put back at the end of the test. It is 0 here so that only
    // the rotation decides where a pixel goes.
    const int savedAlignment = Pevrix.view_alignment;
    Pevrix.view_alignment = 0;
    for (const Orientation &o : orientations) {
        Canvas canvas(3, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) canvas.at(x, y) = static_cast<Color>(100 + y * 3 + x);
        // Filled with a value outside 100..105, the page's colours, so a word the flush missed
        // can't pass for a copied one.
        std::vector<Color> device(6, 0xDEAD);
        g_deviceScreen = device.data();
        g_orientation = o.orientation;
        vadWidth = 3;
        vadHeight = 2;
        G_Invalidate();
        G_flushFrameBuffer();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(device[o.index(x, y)], static_cast<Color>(100 + y * 3 + x))
                    << "orientation " << o.orientation << " at " << x << "," << y;
        // The vector dies with this pass, so the global must not keep pointing at it.
        g_deviceScreen = nullptr;
    }
    g_orientation = 0;

    // Centred: a 2 x 1 page on a 4 x 3 screen.
    Pevrix.view_alignment = 4;
    {
        Canvas canvas(4, 3);
        canvas.at(0, 0) = 1;
        canvas.at(1, 0) = 2;
        std::vector<Color> device(12, 0xDEAD);
        g_deviceScreen = device.data();
        G_SetBackGroundColor(0x0000FF);
        vadWidth = 2;
        vadHeight = 1;
        G_Invalidate();
        G_flushFrameBuffer();
        // The offset is minus the margin: (4 - 2)/2 = 1 column and (3 - 1)/2 = 1 row. The page
        // therefore begins at device word 1 * 4 + 1 = 5, the margin takes the background colour,
        // and the flush clears the redraw flag.
        EXPECT_EQ(scroller_point.x, -1);
        EXPECT_EQ(scroller_point.y, -1);
        EXPECT_EQ(device[1 * 4 + 1], 1u);
        EXPECT_EQ(device[1 * 4 + 2], 2u);
        EXPECT_EQ(device[0], 0x0000FFu);
        EXPECT_EQ(g_invalidate, 0);
        // A stale offset after the screen shrank writes nothing beside it.
        G_ReinitView(2, 1, 0);
        std::vector<Color> small(2, 0xDEAD);
        g_deviceScreen = small.data();
        G_flushFrameBuffer();
        g_deviceScreen = nullptr;
    }
    Pevrix.view_alignment = savedAlignment;
    // RasterState starts by setting 100 x 100 and expects no redraw, so the size must be left at
    // that.
    vadWidth = vadHeight = 100;
    G_SetBackGroundColor(0);
}

TEST(RasterState, SizesBackgroundOrientation) {
    g_invalidate = 0;
    G_SetSize(100, 100);
    EXPECT_EQ(g_invalidate, 0);
    G_SetSize(200, 100);
    EXPECT_EQ(g_invalidate, 1);
    g_invalidate = 0;
    // While frozen, a new size is dropped without a redraw, and G_GetSize still reports 200 x 100.
    // The unfreeze has to come before the next G_SetSize for that call to count.
    G_freezeSize(1);
    G_SetSize(300, 300);
    int w = 0, h = 0;
    G_GetSize(&w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(g_invalidate, 0);
    G_freezeSize(0);
    G_SetSize(100, 100);
    G_GetMinSize(&w, &h);
    EXPECT_EQ(w, 100);

    G_SetBackGroundColor(0x123456);
    g_invalidate = 0;
    G_SetBackGroundColor(0x123456);
    EXPECT_EQ(g_invalidate, 0);
    G_SetBackGroundColor(0x654321);
    EXPECT_EQ(g_invalidate, 1);
    EXPECT_EQ(G_GetBgColor(), 0x654321u);
    // A colour in the settings wins over the one passed in, and the call then asks for no redraw.
    // The text is in red, green, blue order but the stored value has blue on top, so "#0000FF"
    // reads back as 0xFF0000.
    std::snprintf(Pevrix.bg_color, sizeof Pevrix.bg_color, "#0000FF");
    g_invalidate = 0;
    G_SetBackGroundColor(0x111111);
    EXPECT_EQ(g_invalidate, 0);
    EXPECT_EQ(G_GetBgColor(), 0xFF0000u);
    Pevrix.bg_color[0] = '\0';
    G_SetBackGroundColor(0);

    // The two entry points treat a bad orientation differently: G_InitGraphDrv reports success and
    // falls back to 0, while G_ChangeOrientation ignores it and keeps the current 3.
    EXPECT_EQ(G_InitGraphDrv(7), 1);
    EXPECT_EQ(g_orientation, 0);
    EXPECT_EQ(G_InitGraphDrv(3), 1);
    EXPECT_EQ(g_orientation, 3);
    G_ChangeOrientation(7);
    EXPECT_EQ(g_orientation, 3);
    // Width and height are given for the unrotated screen. Orientation 1 swaps them to 768 x 1024,
    // and 2, a half turn, does not.
    G_ReinitView(1024, 768, 0);
    G_ChangeOrientation(1);
    G_GetResolution(&w, &h);
    EXPECT_EQ(w, 768);
    EXPECT_EQ(h, 1024);
    G_ChangeOrientation(2);
    G_GetResolution(&w, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    G_InitGraphDrv(0);
}

TEST(RasterNoTarget, EveryCallDrawsNothing) {
    // ASSERT rather than EXPECT: if a buffer were still set, the calls below would write into it,
    // so the test has to stop here.
    ASSERT_EQ(pVirtualFrameBuffer, nullptr);
    static const int16_t xs[] = {0, 10, 0}, ys[] = {0, 0, 10};
    G_SetPixel(1, 1, kInk);
    EXPECT_EQ(G_GetPixel(1, 1), 0u);
    EXPECT_EQ(G_getFrameBufferPtrAt(1, 1), nullptr);
    G_DrawLine(0, 0, 100, 50, kInk);
    G_DrawRect(0, 0, 10, 10, kInk);
    G_FillRect(0, 0, 10, 10, kInk);
    G_ClearRect(0, 0, 10, 10);
    G_FillRoundRect(0, 0, 20, 20, 10, kInk);
    G_DrawRoundRect(0, 0, 20, 20, 10, kInk);
    G_DrawEllipse(10, 10, 4, 3, kInk);
    G_FillOval(10, 10, 4, 3, kInk);
    G_FillPolygon(xs, ys, 3, 0, 0, kInk);
    G_DrawPolygon(xs, ys, 3, 0, 0, kInk);
    std::vector<Color> device(1024 * 768);
    g_deviceScreen = device.data();
    G_flushFrameBuffer();
    g_deviceScreen = nullptr;
    EXPECT_EQ(device[0], 0u);
}

TEST(RasterBoundaries, PixelAddressesOutsideTheTargetAreNull) {
    Canvas canvas(5, 4);
    EXPECT_EQ(G_getFrameBufferPtrAt(4, 3), &canvas.at(4, 3));
    // Column 5 has to be refused by its own check: in a flat 5-wide buffer, offset 5 is still a
    // valid word, the first pixel of row 1.
    EXPECT_EQ(G_getFrameBufferPtrAt(5, 0), nullptr);
    EXPECT_EQ(G_getFrameBufferPtrAt(0, -1), nullptr);
    // Reading outside yields 0, which differs from kFill, so the two results can be told apart.
    EXPECT_EQ(G_GetPixel(9, 9), 0u);
    EXPECT_EQ(G_GetPixel(0, 0), kFill);
}
