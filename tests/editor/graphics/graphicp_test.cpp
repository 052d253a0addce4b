// The graphic plot painter on pages from the VAD writer, drawn into a
// 160 x 120 frame buffer: the data mapping, lines, dots and ticks, its
// repaints and messages, curve texts from values and files, the live trend,
// the offscreen handshake and a trend provider.
#include "editor/graphics/graphicp.h"
#include "editor/webeditor/webeditor_vm.h"

#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/graphics/curve.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv2.h"
#include "editor/graphics/grsource.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "../editor_test_util.h"
#include "../../server/child_test.h"
#include "painter_test_util.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <set>

using namespace ptest;
using rastertest::Canvas;
using rastertest::kFill;

namespace {

// Kind numbers for the first field of a Rep. loadPage puts them into the page and the painter
// picks the repaint by number, so they follow the page format and can't be renumbered here.
constexpr int kHide = 2, kSource = 5, kYMin = 13, kYMax = 14, kXMin = 15, kXMax = 16, kXScale = 25, kBorder = 40,
              kLineWidth = 84, kLineStyle = 92;
// Bit 0 is the filled bit. 8 has it clear, so pixels the plot leaves alone keep the canvas colour;
// tests that want a background pass 5, binary 101, which has it set.
constexpr int kNoFill = 8; // painter flags without the filled bit (below 5 the body has separators)

// Leaves out the Cond, the fourth field of Rep, so the repaint holds on every draw. Tests of a
// repaint that may fail to hold build the Rep by hand with a Cond.
Rep always(int kind, const char *text = "1", int type = VT_STRING) { return Rep{kind, type, text}; }

// The default size makes the pixel numbers below easy to derive. An inset of 14 on each side
// leaves 128 - 28 = 100 pixels for the default range 0 to 100, so one unit is one pixel: x maps to
// column 14 + x and y to row 114 - y. The box is taller than the 120 rows of the canvas, so its
// bottom edge is never visible.
Box plotBox(int flags = kNoFill, int x = 0, int y = 0, int width = 128, int height = 128) {
    Box box{x, y, width, height};
    box.painterFlags = flags;
    return box;
}

// Loads a page with a single plot, sends it messages and reads the pixels back. The drawing calls
// are not told where to draw: a Canvas has to exist before the draw, and the one created last
// receives the pixels. A usual test therefore runs load, container writes, Canvas, draw, checks,
// in that order.
class GraphicPlot : public PainterTest {
  protected:
    void SetUp() override {
        PainterTest::SetUp();
        lvltest::fakeRamDiskReset();
        // The text tests depend on this size: they expect a character height of 12 in the recorded
        // G_DrawText calls.
        pageFontSize = 12;
    }
    // May be called several times in one test, since it resets the reader first. The loader's
    // output is reported only on failure, and the answer is returned so that the caller's ASSERT
    // can stop the test before it uses a plot that isn't there.
    int load(std::vector<Rep> repaints, Box box = plotBox(), std::vector<Act> actions = {}) {
        vadtest::resetReaderState();
        std::string out;
        const int answer = loadPage({Painter{10, box, std::move(actions), std::move(repaints)}}, &out, 160, 120);
        if (answer != 0) ADD_FAILURE() << out;
        return answer;
    }
    // The page holds one painter, so its handle is 0. Tests call this again after each load
    // instead of keeping the pointer of the previous page.
    static GraphicP *plot() { return reinterpret_cast<GraphicP *>(OB_Get_Pointer(0)); }
    static int32_t send(uint32_t message, intptr_t lparam = 0) { return OB_SendMessage(0, message, 0, lparam); }
    // Draws with the message and answers what reached standard output.
    static std::string draw(uint32_t message = OBM_DRAW) {
        // Captures file descriptor 1 just for the time of the message, so the returned text holds
        // what this draw printed and nothing from the load before it.
        srvtest::CaptureFd capture(1);
        send(message);
        return capture.finish();
    }
    // Counts pixels that differ from the canvas's starting colour. Something painted in kFill
    // itself would not be counted.
    static int drawn(const Canvas &canvas) {
        int n = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) n += canvas.at(x, y) != kFill ? 1 : 0;
        return n;
    }
    static std::set<int> columnsWith(const Canvas &canvas, Color colour, int row) {
        std::set<int> out;
        for (int x = 0; x < canvas.width(); ++x)
            if (canvas.at(x, row) == colour) out.insert(x);
        return out;
    }
};

TEST_F(GraphicPlot, DataMapsOntoThePlotAreaAndLinesAndDotsStayInRange) {
    ASSERT_EQ(load({}), 0);
    GraphicP *g = plot();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(send(OBM_CLASS_CODE), 106);
    EXPECT_EQ(send(OBM_SELECTABLE), 0);
    const struct {
        double x, y;
        int sx, sy;
    } points[] = {{0, 0, 14, 114}, {100, 100, 114, 14}, {50, 25, 64, 89}, {-10, 200, 4, -86}};
    // The mapping doesn't clamp: (-10, 200) gives column 14 - 10 = 4 and row 114 - 200 = -86.
    // Callers need the signed 16-bit results and must do their own cutting, as the line and dot
    // functions below do.
    for (const auto &p : points) {
        int16_t sx = 0, sy = 0;
        GR_computePointsInRange(g, p.x, p.y, &sx, &sy);
        EXPECT_EQ(sx, p.sx) << p.x;
        EXPECT_EQ(sy, p.sy) << p.y;
    }
    Canvas canvas(160, 120);
    // GR_drawLineF and GR_drawDotF take no colour or pen, so a direct call needs these globals set
    // first.
    gColor = L;
    gLineAttr_Width = 1;
    gLineAttr_Style = 0;
    // A line with both ends beyond the same bound is dropped altogether; clamping both ends would
    // leave a false line along the top edge.
    GR_drawLineF(g, 10, 120, 90, 150); // both y above the maximum
    EXPECT_EQ(drawn(canvas), 0);
    GR_drawLineF(g, 60, 50, 60, 150); // one end above: clamped to row 14, x kept
    for (int y = 14; y <= 64; ++y) EXPECT_EQ(canvas.at(74, y), L) << y;
    EXPECT_EQ(canvas.at(74, 13), kFill);
    // Rows 14 to 64 inclusive are 64 - 14 + 1 = 51 pixels, so the count also proves that nothing
    // was drawn beside the column.
    EXPECT_EQ(drawn(canvas), 51);
    Canvas dots(160, 120);
    GR_drawDotF(g, 100.5, 50);
    EXPECT_EQ(drawn(dots), 0) << "beyond the maximum";
    GR_drawDotF(g, 100, 50); // five runs: 3, 5, 5, 5, 3 pixels; cut at the box's right edge (127)
    EXPECT_EQ(drawn(dots), 21);
    // The dot is centred on (114, 64). Its top run, row 62, spans columns 113 to 115, while the
    // middle run in row 64 reaches 116, which is why the corner (116, 62) stays free.
    EXPECT_EQ(dots.at(114, 62), L);
    EXPECT_EQ(dots.at(116, 64), L);
    EXPECT_EQ(dots.at(116, 62), kFill);
}

TEST_F(GraphicPlot, RepaintsFillFrameScaleAndHide) {
    // Filled (painter flag bit 0) with a frame: fill and outline.
    ASSERT_EQ(load({always(kBorder)}, plotBox(5)), 0);
    {
        Canvas canvas(160, 120);
        draw();
        // The box covers columns 0 to 127 and the outline lies on its outermost pixels, so (1, 1)
        // is the first filled pixel and column 128 the first one outside.
        EXPECT_EQ(canvas.at(0, 0), L);
        EXPECT_EQ(canvas.at(127, 60), L);
        EXPECT_EQ(canvas.at(1, 1), F);
        EXPECT_EQ(canvas.at(128, 60), kFill);
        // A draw of changes neither fills nor loses the frame.
        Canvas again(160, 120);
        draw(OBM_REDRAW);
        EXPECT_EQ(again.at(0, 0), L);
        EXPECT_EQ(again.at(1, 1), kFill);
    }
    // A holding hide draws no pixel, frame included.
    ASSERT_EQ(load({always(kBorder), always(kXScale), always(kHide)}, plotBox(5)), 0);
    {
        Canvas canvas(160, 120);
        draw();
        EXPECT_EQ(drawn(canvas), 0);
    }
    // The x scale: ticks one pixel wide every 10 units, 6 high every fifth,
    // else 3, ending above the axis row; no axis line.
    ASSERT_EQ(load({always(kXScale)}), 0);
    {
        Canvas canvas(160, 120);
        draw();
        for (int x = 0; x < 160; ++x)
            for (int y = 0; y < 120; ++y) {
                // Every fifth tick is tall: k is 0, 5 and 10 at columns 14, 64 and 114, with rows
                // 108 to 113. Column 24 has k = 1 and gets rows 111 to 113 only.
                const int k = (x - 14) / 10;
                const bool tick = x >= 14 && x <= 114 && (x - 14) % 10 == 0;
                const int top = k % 5 == 0 ? 108 : 111;
                const Color want = tick && y >= top && y <= 113 ? L : kFill;
                ASSERT_EQ(canvas.at(x, y), want) << x << "," << y;
            }
    }
    // Kinds 13 and 14 both 5: the second would empty the range and changes
    // nothing.
    ASSERT_EQ(load({always(kYMin, "5"), always(kYMax, "5")}), 0);
    draw();
    EXPECT_EQ(plot()->yMin, 5);
    EXPECT_EQ(plot()->yMax, 100);
    // The repaints work in turn. The minimum 5 is accepted against the maximum 100; the maximum 5
    // would then equal the minimum and is refused. That leaves 95 units on 100 pixels.
    EXPECT_DOUBLE_EQ(plot()->yScale, 100.0 / 95);
}

TEST_F(GraphicPlot, TheSunkenFrameSurroundsThePlotArea) {
    constexpr int k3D = 44;
    ASSERT_EQ(load({always(k3D)}), 0);
    Canvas canvas(160, 120);
    draw();
    // From the mapped (0, 100) to the mapped (100, 0), corners included.
    EXPECT_EQ(canvas.at(60, 14), 0xBEBEBEu);
    EXPECT_EQ(canvas.at(14, 60), 0xBEBEBEu);
    // Two frames of one pixel lie inside each other: grey in row 14 around black in row 15 at the
    // top, white in row 114 around light grey in row 113 at the bottom. Dark above and light below
    // gives the sunken look.
    EXPECT_EQ(canvas.at(60, 15), 0x000000u);
    EXPECT_EQ(canvas.at(60, 113), 0xD3D3D3u);
    EXPECT_EQ(canvas.at(60, 114), 0xFFFFFFu);
    EXPECT_EQ(canvas.at(114, 60), 0xFFFFFFu);
    EXPECT_EQ(canvas.at(60, 13), kFill);
    EXPECT_EQ(canvas.at(60, 115), kFill);
    EXPECT_EQ(plot()->object.painterFlags & 0x20, 0x20);
    ASSERT_EQ(load({Rep{k3D, VT_STRING, "1", Cond{1, "f", "1"}}}), 0);
    // With f at 0 the repaint's condition fails, so neither the frame nor bit 0x20 of the painter
    // flags may appear after the draw.
    HT_writeContainer("f", "0");
    Canvas none(160, 120);
    draw();
    EXPECT_EQ(drawn(none), 0);
    EXPECT_EQ(plot()->object.painterFlags & 0x20, 0);
}

TEST_F(GraphicPlot, ScalesDrawAtMostOneTickPerPixel) {
    ASSERT_EQ(load({}), 0);
    GraphicP *g = plot();
    // The first three would trap a loop that simply steps from min to max. 2e6 / 10 is 200,000
    // ticks, 100 / 1e-9 is 1e11, and near 1e20 neighbouring doubles are 16384 apart, so adding 10
    // changes nothing and such a loop would not end. The last case makes sure that real ticks
    // aren't lost to the limit.
    const struct {
        const char *name;
        double min, max, step;
    } cases[] = {
        {"wide range, small step", -1e6, 1e6, 10},
        {"tiny step", 0, 100, 1e-9},
        {"step below the precision", 1e20, 1.00000000001e20, 10},
        {"ordinary", 0, 100, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the defaults before each case: the range setters keep the old bounds when they
        // refuse new ones, so values could otherwise carry over from the case before.
        GR_InitDefaultValue(g);
        GR_setXRange(g, c.min, c.max);
        GR_setYRange(g, c.min, c.max);
        g->xStep = g->yStep = c.step;
        Canvas canvas(160, 120);
        const auto start = std::chrono::steady_clock::now();
        GR_drawAxes(g, 1, 1, L);
        EXPECT_LT(lvltest::msSince(start), 500);
        // Ticks of the x scale are columns of the rows above the axis, those
        // of y rows right of it: never more than the axis has pixels.
        int rows = 0, columns = 0;
        // Even the shortest x tick reaches row 113, right above the axis row 114, so one probe row
        // meets them all. Column 16 does the same for the y ticks beside the axis column 14.
        for (int x = 0; x < 160; ++x) columns += canvas.at(x, 113) == L || canvas.at(x, 13) == L ? 1 : 0;
        for (int y = 0; y < 120; ++y) rows += canvas.at(16, y) == L || canvas.at(116, y) == L ? 1 : 0;
        EXPECT_LE(columns, 101);
        EXPECT_LE(rows, 101);
        if (std::string(c.name) == "ordinary") {
            // A step of 1 over 0 to 100 puts a tick on each pixel, both ends included: 101.
            EXPECT_EQ(columns, 101);
            EXPECT_EQ(rows, 101);
        }
    }
}

TEST_F(GraphicPlot, RangesRefuseEmptyAndEndlessBoundsAndBadTextsDrawSafely) {
    ASSERT_EQ(load({}), 0);
    GraphicP *g = plot();
    // Each pair fails in its own way: an empty range, a NaN, an infinite bound, and two finite
    // bounds whose difference, 3.4e308, overflows a double. A refused pair leaves the range 0 to
    // 100 and the scale of 1 as they were.
    for (const auto &bounds : std::vector<std::pair<double, double>>{
             {5, 5}, {NAN, 1}, {0, INFINITY}, {-1.7e308, 1.7e308}}) {
        GR_setXRange(g, bounds.first, bounds.second);
        GR_setYRange(g, bounds.first, bounds.second);
        EXPECT_EQ(g->xMin, 0);
        EXPECT_EQ(g->xMax, 100);
        EXPECT_EQ(g->xRange, 100);
        EXPECT_EQ(g->yScale, 1);
    }
    // Repaint texts that are no number, and plots narrower than their inset.
    for (const char *text : {"nan", "1e999", "-2147483649", "abc", "2147483648"}) {
        // The inset takes 14 pixels on each side, so a width of 28 leaves a plot area of zero and
        // the smaller ones would make it negative.
        for (int width : {0, 1, 13, 14, 27, 28}) {
            SCOPED_TRACE(std::string(text) + " " + std::to_string(width));
            // Puts the same bad text into the range, curve, stem and text commands, while the
            // repaints below use it for bounds, line width and style.
            const std::string curve = std::string("#!crv#r0 ") + text + " 0 10#c 3 0 0 " + text + " 5 10 10#d l 1 " +
                                      text + "#t a 1 1 x";
            ASSERT_EQ(load({always(kXMin, text), always(kYMax, text), always(kLineWidth, text),
                            always(kLineStyle, text), always(kXScale), Rep{kSource, VT_CO, "c"}},
                           plotBox(5, 10, 10, width, width)),
                          0);
            HT_writeContainer("c", curve.c_str());
            Canvas canvas(160, 120);
            draw();
            draw(OBM_REDRAW);
            // Widths and styles from data stay within the record's bytes.
            EXPECT_GE(gLineAttr_Width, 0);
            EXPECT_LE(gLineAttr_Width, 255);
            EXPECT_GE(gLineAttr_Style, 0);
            EXPECT_LE(gLineAttr_Style, 255);
            // "%d" reads the integer the text begins with, saturated.
            const std::string t = text;
            // "1e999" stops at the e and gives 1. "2147483648" saturates at the largest int and is
            // cut to 255, "-2147483649" saturates at the smallest and is cut to 0; "nan" and "abc"
            // hold no leading integer and end as 0.
            EXPECT_EQ(gLineAttr_Width, t == "2147483648" ? 255 : t == "1e999" ? 1 : 0);
        }
    }
    EXPECT_EQ(plot()->object.lineWidth, 1) << "a width text that does not read leaves the record alone";
}

// --- Curve texts ---------------------------------------------------------------------------

class CurveText : public GraphicPlot {
  protected:
    // Loads a plot whose container "src" holds the curve text and draws it.
    std::string run(const std::string &text, std::vector<Rep> extra = {}) {
        // The source repaint comes last, so the extra ones are placed before it.
        extra.push_back(Rep{kSource, VT_CO, "src"});
        EXPECT_EQ(load(extra), 0);
        HT_writeContainer("src", text.c_str());
        // Cleared after the load, so g_seamCalls holds this draw's calls alone and tests can check
        // their exact number.
        g_seamCalls.clear();
        return draw();
    }
    static std::string lText(const std::string &call) { return call; }
};

TEST_F(CurveText, CommandsDrawWhatTheySay) {
    // Ten units across 100 pixels make one unit ten pixels: (x, y) lands on column 14 + 10x and
    // row 114 - 10y, so (5, 5) is (64, 64).
    const std::string range = "#!crv#r0 10 0 10 ";
    // Colours keep red in the low byte, so "f255,0,0" in the text becomes 0x0000FF.
    const Color red = 0x0000FF;
    // Some rows worked out. The count 010 is octal, so eight points end at (7, 7), pixel (84, 44),
    // and (8, 8) stays free. 511 and 256 modulo 256 are 255 and 0, which is red again. With the
    // range 0 to 20 a unit is five pixels, so (10, 10) lies at (64, 64). A number directly
    // followed by '#' swallows it, so the next command is lost; a blank between them saves it.
    const struct {
        const char *name;
        std::string text;
        std::vector<std::pair<int, int>> on; // pixels in the colour
        // Pixels that must stay unpainted, mostly places where a wrong reading of the text would
        // have drawn.
        std::vector<std::pair<int, int>> off;
        Color colour;
    } cases[] = {
        {"polyline", range + "#c 2 0 0 10 10", {{14, 114}, {64, 64}, {114, 14}}, {{13, 115}}, L},
        {"colour first", "#!crv#SCOLOR;f255,0,0;#r0 10 0 10 #c 2 0 0 10 10", {{14, 114}, {114, 14}}, {}, red},
        {"keyword in any case", range + "#ScOlOr;f255,0,0;#c 2 0 0 10 10", {{64, 64}}, {}, red},
        {"background colour ignored", range + "#Scolor;b255,0,0;#c 2 0 0 10 10", {{64, 64}}, {}, L},
        {"colours modulo 256", range + "#Scolor;f511,256,0;#c 2 0 0 10 10", {{64, 64}}, {}, red},
        {"command words are upper case", range + "#Ccontainer;x#c 2 0 0 10 10", {{64, 64}}, {}, L},
        {"one point draws nothing", range + "#c 1 5 5", {}, {{64, 64}}, L},
        {"three points, two present", range + "#c 3 0 0 5 5", {{14, 114}, {64, 64}}, {{65, 63}, {114, 14}}, L},
        {"octal count", range + "#c 010 0 0 1 1 2 2 3 3 4 4 5 5 6 6 7 7 8 8 9 9", {{84, 44}}, {{94, 34}}, L},
        {"a number takes the '#' after it", range + "#c 2 0 0 10 10#c 2 0 10 10 0", {{14, 114}}, {{114, 114}}, L},
        {"a blank keeps it", range + "#c 2 0 0 10 10 #c 2 0 10 10 0", {{14, 114}, {114, 114}}, {}, L},
        {"stems", range + "#d l 1 2 3 4", {{24, 110}, {44, 110}, {24, 92}, {46, 74}}, {{34, 110}}, L},
        {"dots give the '#' back", range + "#d 1 2 3 4 #c 2 0 0 10 10", {{24, 94}, {44, 74}, {64, 64}}, {{24, 110}}, L},
        {"comments", range + "#! #c 2 0 0 10 10\n#c 2 0 10 10 0", {{14, 14}}, {{24, 104}}, L},
        {"ranges", "#!crv#r0 20 0 20 #c 2 0 0 10 10", {{14, 114}, {64, 64}}, {{114, 14}}, L},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(160, 120);
        run(c.text);
        for (const auto &p : c.on) EXPECT_EQ(canvas.at(p.first, p.second), c.colour) << p.first << "," << p.second;
        for (const auto &p : c.off) EXPECT_EQ(canvas.at(p.first, p.second), kFill) << p.first << "," << p.second;
    }
}

TEST_F(CurveText, TextsLabelsAndValues) {
    const std::string range = "#!crv#r0 10 0 10 ";
    run(range + "#t a 5 5 hi;#t r 5 5 there;#t x 1 1 never");
    const int h = FO_GetCharHeight(plot()->object.font);
    EXPECT_EQ(h, 12);
    ASSERT_EQ(g_seamCalls.size(), 2u);
    // With a the position is in pixels and the width runs to the edge of the box, 128 - 5 = 123.
    // With r it is in data units, so (5, 5) becomes (64, 64) and the width runs to the edge of the
    // plot area, 114 - 64 = 50. The third command has neither letter and makes no call.
    EXPECT_EQ(g_seamCalls[0], "G_DrawText(\"hi\",5,5,123," + std::to_string(h) + ",0," + std::to_string(L) + ")");
    EXPECT_EQ(g_seamCalls[1], "G_DrawText(\"there\",64,64,50," + std::to_string(h) + ",0," + std::to_string(L) + ")");

    run(range + "#u x;Time;0;10;#u y;" + std::string(45, 'v') + ";1;2");
    EXPECT_STREQ(plot()->xLabel, "Time");
    EXPECT_EQ(plot()->xLabelNumbers[1], 10);
    EXPECT_EQ(std::string(plot()->yLabel), std::string(40, 'v'));
    // The label's rest is the first number's input: "vvvvv" reads as none.
    EXPECT_EQ(plot()->yLabelNumbers[0], 0);
    ASSERT_EQ(g_seamCalls.size(), 2u);
    EXPECT_EQ(g_seamCalls[0], "G_DrawText(\"Time\",0,0,128,128,10," + std::to_string(L) + ")");

    run(range + "#U y 3 4 Volt");
    EXPECT_STREQ(plot()->yLabel, "Volt");
    // Would be 4 if #U stored its numbers as #u does.
    EXPECT_EQ(plot()->yLabelNumbers[1], 10) << "#U reads its numbers and drops them";
    // Only one number is given, so "Volt" stands where the second should be and the label ends up
    // empty.
    run(range + "#U y 3 Volt");
    EXPECT_STREQ(plot()->yLabel, "") << "#U needs both numbers";

    // Both steps read the same way with a blank or a semicolon, and with the axis letter in either
    // case.
    run(range + "#sx 2.5;#sY;4");
    EXPECT_EQ(plot()->xStep, 2.5);
    EXPECT_EQ(plot()->yStep, 4);

    HT_writeContainer("c", "0");
    // The second command has no '=' and so assigns nothing; c must still hold 5 after it.
    run(range + "#SCONTAINER;c=5;#SCONTAINER;nothing");
    EXPECT_EQ(co("c"), "5");

    // Blanks belong to names.
    HT_writeContainer(" x", "#c 2 0 0 10 10");
    HT_writeContainer("x", "#c 2 0 10 10 0");
    Canvas canvas(160, 120);
    run(range + "#CONTAINER x");
    // Both diagonals cross at (64, 64), so this pixel alone can't tell the two containers apart.
    // (24, 24) lies only on the falling one, held by the name without the blank.
    EXPECT_EQ(canvas.at(64, 64), L);
    EXPECT_EQ(canvas.at(24, 24), kFill) << "the container without the blank";
    // PPOs go through the editor's data server.
    srvtest::runTestInChild([&] {
        lvltest::InFolder folder;
        DS_Initialize();
        Canvas ppo(160, 120);
        RW_writeSource("#c 2 0 0 10 10", " y", VT_PPO);
        run(range + "#PPO y;#SPPO;p=7");
        EXPECT_EQ(ppo.at(64, 64), L);
        EXPECT_STREQ(Korvid_readValPtr("p"), "7");
    });
}

TEST_F(CurveText, NestingFilesAndMissingFiles) {
    const std::string range = "#!crv#r0 10 0 10 ";
    // A value that names itself ends at the nesting bound with one line.
    HT_writeContainer("n", "#c 2 0 0 10 10 #CONTAINER;n");
    {
        Canvas canvas(160, 120);
        const std::string out = run(range + "#CONTAINER;n");
        EXPECT_NE(out.find("Curve text nested too deep: \"n\""), std::string::npos) << out;
        EXPECT_EQ(canvas.at(64, 64), L);
    }
    // Included files: one level deep.
    lvltest::fakeSetFile("a.crv", "#FILE;b.crv\n#c 2 0 0 5 5");
    lvltest::fakeSetFile("b.crv", "#c 2 5 5 10 10");
    {
        Canvas canvas(160, 120);
        run(range + "#FILE;a.crv;#c 2 0 10 1 9");
        // On the diagonal from a.crv: (3, 3) is column 14 + 30 and row 114 - 30. The next check
        // takes (8, 8), which only b.crv would draw, and the last one the middle of the line from
        // (0, 10) to (1, 9).
        EXPECT_EQ(canvas.at(44, 84), L);
        EXPECT_EQ(canvas.at(94, 34), kFill) << "the file named inside a.crv is not read";
        EXPECT_EQ(canvas.at(19, 19), L) << "the including text goes on";
    }
    {
        Canvas canvas(160, 120);
        // The line about the missing file is checked with g_verbose on; it is set back at once so
        // that later draws stay quiet.
        g_verbose = 1;
        const std::string out = run(range + "#FILE;gone.crv;#c 2 0 0 10 10");
        g_verbose = 0;
        ASSERT_EQ(g_seamCalls.size(), 1u);
        // The missing file's name is drawn in the plot itself, in the box less 2 pixels on each
        // side: 128 - 4 = 124.
        EXPECT_EQ(g_seamCalls[0], "G_DrawText(\"gone.crv\",2,2,124,124,5," + std::to_string(L) + ")");
        EXPECT_NE(out.find("File not found: \"gone.crv\""), std::string::npos) << out;
        EXPECT_EQ(canvas.at(64, 64), L);
    }
    // A FILE source draws on full draws only.
    lvltest::fakeSetFile("f.crv", "#c 2 0 0 100 100");
    ASSERT_EQ(load({Rep{kSource, VT_FILE, "f.crv"}}), 0);
    {
        Canvas canvas(160, 120);
        draw(OBM_REDRAW);
        EXPECT_EQ(canvas.at(64, 64), kFill);
        draw();
        EXPECT_EQ(canvas.at(64, 64), L);
    }
}

TEST_F(CurveText, HostileTextsEndInBoundedTime) {
    // A million points that are really there, about 4 MB of text, as opposed to the huge count
    // with three points below.
    std::string many = "#!crv#c 1000000";
    for (int i = 0; i < 1000000; ++i) many += i % 2 == 0 ? " 1 2" : " 3 4";
    static constexpr char kWithNuls[] = "#c 2 0\0 0 10 10#t a 1 1 \0\0x";
    // The length is taken from the array, less its closing NUL. A string built from the pointer
    // alone would end at the first NUL inside and never test what follows.
    const std::string withNuls(kWithNuls, sizeof kWithNuls - 1);
    // Container values hold 255 characters: the hostile texts go through files.
    const std::vector<std::string> texts = {
        many,
        "#c 2147483647 1 1 2 2 3 3",
        "#u x;" + std::string(10000, 'a') + ";1;2",
        "#r-1e308 1e308 -1e308 1e308#c 2 -1e308 -1e308 1e308 1e308#d 1e308 1e308",
        "#CONTAINER;open#PPO",
        withNuls,
        "#k 1 50 50 1e300 0 360#k",
        "#S",
        "#",
    };
    // This container names itself, so the text that opens it runs into the nesting bound, and then
    // ends in a command without an argument.
    HT_writeContainer("open", "#CONTAINER;open");
    for (size_t i = 0; i < texts.size(); ++i) {
        lvltest::fakeSetFile("h.crv", texts[i]);
        ASSERT_EQ(load({Rep{kSource, VT_FILE, "h.crv"}}), 0);
        Canvas canvas(160, 120);
        const auto start = std::chrono::steady_clock::now();
        draw();
        EXPECT_LT(lvltest::msSince(start), 3000) << i;
        // Column 150 lies beyond the box, which ends at 127, so any pixel here was drawn outside
        // the object.
        for (int y = 0; y < 120; ++y) ASSERT_EQ(canvas.at(150, y), kFill) << i;
    }
}

// --- Live trend, handshake and provider ---------------------------------------------------

TEST_F(GraphicPlot, TheLiveTrendSweepsWithAnEraseBandAhead) {
    ASSERT_EQ(load({Rep{kSource, VT_CO, "t"}}, plotBox(5)), 0);
    // The value is y first, then x: the points are (10, 50) to (40, 50). One full draw sets the
    // background and the first point; each redraw adds one more.
    HT_writeContainer("t", "50;10");
    Canvas canvas(160, 120);
    draw();
    for (const char *v : {"50;20", "50;30", "50;40"}) {
        HT_writeContainer("t", v);
        draw(OBM_REDRAW);
    }
    // x from 10 to 40 covers columns 24 to 54, and y = 50 is row 64. The pen's line must end
    // there, with background up to column 70.
    for (int x = 14; x <= 70; ++x) EXPECT_EQ(canvas.at(x, 64), x >= 24 && x <= 54 ? L : F) << x;
    GraphicP *g = plot();
    EXPECT_EQ(g->lastX, 40);
    EXPECT_EQ(g->lastY, 50);

    // Time going back clears right of the pen and restarts the window.
    Canvas back(160, 120);
    // Marks row 30, away from the pen's row 64, so that cleared columns can be told from untouched
    // ones.
    for (int x = 14; x < 128; ++x) back.at(x, 30) = 0x00777777;
    GR_drawLFPoint(g, 35, 50);
    EXPECT_EQ(g->xOffset, 35);
    EXPECT_EQ(g->lastX, 35);
    // Cut to the plot area, like the pen.
    for (int x = 14; x < 128; ++x)
        EXPECT_EQ(back.at(x, 30), x == 14 || (x > 54 && x < 114) ? F : 0x00777777u) << x;
    // Past the window the pen goes on from the left with the band ahead.
    GR_drawLFPoint(g, 100, 50);
    GR_drawLFPoint(g, 160, 20);
    // The window starts at 35 and is 100 wide; 160 - 35 = 125 lies past it. The window restarts at
    // the previous pen position, 100, not at the new x, which puts 160 at column 14 + 60 = 74.
    EXPECT_EQ(g->xOffset, 100);
    Canvas after(160, 120);
    GR_drawLFPoint(g, 170, 20);
    for (int x = 74; x <= 84; ++x) EXPECT_EQ(after.at(x, 94), L) << "the pen from 160 to 170 at y 20: " << x;
    // After the pen at column 84 the band covers columns 85 to 94; 95 is the first one left alone.
    EXPECT_EQ(after.at(85, 60), F) << "the band ahead of it";
    EXPECT_EQ(after.at(94, 60), F);
    EXPECT_EQ(after.at(95, 60), kFill);
}

TEST_F(GraphicPlot, TrendValuesReadAsYThenX) {
    const struct {
        const char *text;
        bool adds;
        double x, y;
    } forms[] = {{"42 17", true, 17, 42}, {"42;17", true, 17, 42}, {"-3e1;2.5", true, 2.5, -30},
                 {"abc", false, 0, 0},    {"42;abc", false, 0, 0}, {"nan;5", false, 0, 0},
                 {"1e999;5", false, 0, 0}};
    for (const auto &f : forms) {
        // A fresh load for each form sets lastX and lastY back to 0, so 0 afterwards means that no
        // point was taken. One bad half, such as "42;abc", drops the whole pair.
        ASSERT_EQ(load({Rep{kSource, VT_CO, "t"}}), 0);
        GraphicP *g = plot();
        GR_drawTrendingGraph(g, f.text);
        EXPECT_EQ(g->lastX, f.x) << f.text;
        EXPECT_EQ(g->lastY, f.y) << f.text;
    }
    // A lone number is a point at the current time.
    ASSERT_EQ(load({Rep{kSource, VT_CO, "t"}}), 0);
    // Read before the call: the clock may move on in between, so the point's x can be equal or
    // later but not earlier.
    const double before = static_cast<double>(SYS_getTime());
    GR_drawTrendingGraph(plot(), "42");
    EXPECT_GE(plot()->lastX, before);
    EXPECT_EQ(plot()->lastY, 42);
}

// Number of provider calls so far. The first call gives x = 5, the next 15; setting it to 0 makes
// the provider repeat its first point.
int g_providerCalls;
void providerPoint(double *x, double *y) {
    *x = 5 + g_providerCalls++ * 10;
    *y = 40;
}

TEST_F(GraphicPlot, ATrendProviderFillsAStripAndDrawsToTheRightEdge) {
    ASSERT_EQ(load({Rep{kSource, VT_CO, "t"}}), 0);
    GraphicP *g = plot();
    g->provider = providerPoint;
    g_providerCalls = 0;
    // Sets up a trend already under way by hand: the last point is at the right end of the range
    // and firstPoint is off, so the call continues from it instead of starting anew.
    g->lastX = 100;
    g->lastY = 40;
    g->firstPoint = 0;
    Canvas canvas(160, 120);
    GR_drawTrendingGraph2(g); // x' = 105, d = 5: strip from 95 to 100, line to the right edge
    // The provider's x of 5 lies behind the last x of 100 and is stored one range later, as 105.
    EXPECT_EQ(g->lastX, 105);
    // The strip 95..100 covers its columns and one more pixel.
    for (int x = 107; x <= 116; ++x) EXPECT_EQ(canvas.at(x, 100), x >= 109 && x <= 114 ? F : kFill) << x;
    // y = 40 is row 114 - 40 = 74, and x from 95 to 100 is columns 109 to 114. The strip was
    // checked in row 100, away from this line.
    for (int x = 109; x <= 114; ++x) EXPECT_EQ(canvas.at(x, 74), L) << x;
    EXPECT_EQ(canvas.at(108, 74), kFill);
    // The same x again does nothing.
    g_providerCalls = 0;
    // The provider gives 5 again, which is 105 once more and equal to lastX, so there is no step
    // to draw.
    Canvas same(160, 120);
    GR_drawTrendingGraph2(g);
    EXPECT_EQ(drawn(same), 0);
    // A provider replaces reading the source.
    HT_writeContainer("t", "#!crv#c 2 0 0 100 100");
    Canvas painted(160, 120);
    draw(OBM_REDRAW);
    EXPECT_EQ(painted.at(64, 64), kFill);
}

// The sync and return PPOs live in the editor's data server, which a test
// starts in a child process of its own.
class Handshake : public GraphicPlot {
  protected:
    // Sets up the indirection the handshake uses. The source container holds the file name, and
    // containers with the same ".2" ending hold the switch and the names of the two PPOs: S brings
    // the sequence number, R returns it. The data server has to run before R is written. The box
    // starts at x = 20, so all columns are 20 further right than in the other tests.
    void prepare() {
        DS_Initialize();
        HT_writeContainer("BO_DBLBUFFERF_INDCO.2", "1");
        HT_writeContainer("BO_SYNCPPONAME_INDCO.2", "S");
        HT_writeContainer("BO_SYNCRETURNPPONAME_INDCO.2", "R");
        HT_writeContainer("BO_F_INDCO.2", "c.crv");
        // Its first command is followed by the clear: it draws nothing.
        lvltest::fakeSetFile("c.crv", "#r0 100 0 100 #c 2 0 0 100 100");
        Korvid_writeVal("R", "0", 20);
        ASSERT_EQ(load({Rep{kSource, VT_CO, "BO_F_INDCO.2"}}, plotBox(5, 20, 0)), 0);
    }
    // Counts the opens of c.crv recorded so far, not those of the last draw, so the expected
    // number grows from 1 to 2 in the course of a test.
    static size_t opens() {
        size_t n = 0;
        for (const std::string &call : lvltest::fakeCalls()) n += call.find("open c.crv") != std::string::npos ? 1 : 0;
        return n;
    }
};

TEST_F(Handshake, ANewSequenceNumberRedrawsTheFileOffscreen) {
    srvtest::runTestInChild([&] {
        lvltest::InFolder folder;
        prepare();
        Korvid_writeVal("S", "5", 20);
        Canvas canvas(160, 120);
        draw();
        EXPECT_EQ(opens(), 1u);
        EXPECT_STREQ(Korvid_readValPtr("R"), "5");
        // (50, 50) is column 20 + 14 + 50 = 84. Column 30 below is inside the box but left of the
        // plot area.
        EXPECT_EQ(canvas.at(84, 64), L) << "the picture at the object's place";
        EXPECT_EQ(canvas.at(30, 64), F) << "cleared after the first command";
        EXPECT_EQ(gDoubleBufferUsed, 0);
        // The same number: nothing opened or written, the picture copied again.
        Korvid_writeVal("R", "x", 20);
        Canvas again(160, 120);
        draw(OBM_REDRAW);
        EXPECT_EQ(opens(), 1u);
        EXPECT_STREQ(Korvid_readValPtr("R"), "x");
        EXPECT_EQ(again.at(84, 64), L);
        Korvid_writeVal("S", "6", 20);
        // The extra '#' signs form an empty first command, which takes the clear upon itself; as
        // the first command the curve would be wiped.
        lvltest::fakeSetFile("c.crv", "###c 2 0 100 100 0");
        Canvas third(160, 120);
        draw(OBM_REDRAW);
        EXPECT_EQ(opens(), 2u);
        EXPECT_STREQ(Korvid_readValPtr("R"), "6");
        EXPECT_EQ(third.at(84, 64), L);
        EXPECT_EQ(third.at(34, 114), F) << "the old diagonal was cleared";
        EXPECT_EQ(third.at(34, 14), L);
        // Not switched on: nothing for the source.
        HT_writeContainer("BO_DBLBUFFERF_INDCO.2", "0");
        // A new number with the switch off: the file must not be opened for it, nor the old
        // picture copied.
        Korvid_writeVal("S", "7", 20);
        Canvas off(160, 120);
        draw(OBM_REDRAW);
        EXPECT_EQ(opens(), 2u);
        EXPECT_EQ(drawn(off), 0);
        // Deleting the object frees its picture.
        ASSERT_NE(plot()->offscreen, nullptr);
        EXPECT_NE(plot()->offscreen->buffer, nullptr);
        // Taken before the delete, because the check afterwards looks at the buffer pointer, which
        // the delete sets to null.
        OffscreenSurface *surface = plot()->offscreen;
        send(OBM_DELETE);
        EXPECT_EQ(surface->buffer, nullptr);
    });
}

TEST_F(Handshake, ADeltaFileDrawsOverThePreviousPicture) {
    srvtest::runTestInChild([&] {
        lvltest::InFolder folder;
        prepare();
        Korvid_writeVal("S", "1", 20);
        {
            Canvas first(160, 120);
            draw();
        }
        // #DELTA_FILE as the first command stops the clear, so the new falling line joins the
        // rising one. (34, 14) and (34, 114) are their left ends.
        lvltest::fakeSetFile("c.crv", "#DELTA_FILE#c 2 0 100 100 0");
        Korvid_writeVal("S", "2", 20);
        Canvas canvas(160, 120);
        draw(OBM_REDRAW);
        EXPECT_EQ(canvas.at(34, 14), L);
        EXPECT_EQ(canvas.at(34, 114), L);
        // A sync value that is no number shows the last picture.
        Korvid_writeVal("S", "abc", 20);
        Canvas same(160, 120);
        draw(OBM_REDRAW);
        EXPECT_EQ(same.at(34, 14), L);
        EXPECT_EQ(same.at(34, 114), L);
    });
}

// --- Messages -------------------------------------------------------------------------

TEST_F(GraphicPlot, CyclicActionsRunWhenTheObjectHasThem) {
    Act cyclic{4, 2, VadDest{"g", VT_CO}, VadSource{"1", VT_STRING}};
    ASSERT_EQ(load({}, plotBox(), {cyclic}), 0);
    // Set to 0 after the load, so that a 1 can only come from the action run by the message.
    HT_writeContainer("g", "0");
    send(OBM_PAGE_SHOWN);
    EXPECT_EQ(co("g"), "1");
    ASSERT_EQ(load({}, plotBox(), {Act{0, 2, VadDest{"p", VT_CO}, VadSource{"2", VT_STRING}}}), 0);
    HT_writeContainer("p", "0");
    // The press message carries a pointer to x and y as two 16-bit numbers. 130 is past the last
    // column, 127, so the press is answered with -1 and the action doesn't run.
    const int16_t outside[2] = {130, 5}, inside[2] = {5, 5};
    EXPECT_EQ(send(OBM_PRESS, reinterpret_cast<intptr_t>(outside)), -1);
    EXPECT_EQ(co("p"), "0");
    EXPECT_EQ(send(OBM_PRESS, reinterpret_cast<intptr_t>(inside)), 0);
    EXPECT_EQ(co("p"), "2");
    // 242 makes the plot the editor's selection; 236 with a handle that is
    // no page being written writes nothing.
    VM_clearSelection();
    EXPECT_EQ(OB_SendMessage(0, 236, 7, 0), 0);
    EXPECT_EQ(OB_SendMessage(0, 242, 0, 0), 0);
    // 0 is the plot's own handle, so the pointer check below is needed to show that something is
    // selected.
    EXPECT_EQ(DS_obj, 0);
    EXPECT_NE(DS_pObj, nullptr);
    // Drops the selection again, so that DS_pObj doesn't keep pointing at this test's object.
    VM_clearSelection();
}

} // namespace
