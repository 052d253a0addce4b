// The bar graph painter on pages from the VAD writer, drawn into a frame
// buffer: where the bar lies for values, ranges and orientations, what a
// draw-if-changed erases, the limit marks, and texts that do not read as
// numbers.
#include "editor/graphics/bargraph.h"

#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv_styled.h"
#include "editor/graphics/oval.h"
#include "painter_test_util.h"

#include <cmath>
#include <functional>
#include <vector>

using namespace ptest;
using rastertest::Canvas;
using rastertest::kFill;

namespace {

constexpr int kStartAngle = 34, kEndAngle = 35;
constexpr int kSpacing = 24, kScale = 26, kLabels = 74;
constexpr int kSource = 5, kMin = 13, kMax = 14, kLimit1 = 17, kHorizontal = 22, kInvert = 31, kLineWidth = 84,
              kHide = 2;

Rep always(int kind, const char *text = "1", int type = VT_STRING) { return Rep{kind, type, text}; }
Rep value() { return Rep{kSource, VT_CO, "val"}; }

Painter bar(Box box, std::vector<Rep> repaints) { return Painter{4, box, {}, std::move(repaints)}; }

// Every pixel of the canvas against a colour per pixel.
void expectPixels(const Canvas &canvas, const std::function<Color(int, int)> &want, const std::string &what) {
    int wrong = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (canvas.at(x, y) != want(x, y) && ++wrong <= 5)
                ADD_FAILURE() << what << ": (" << x << "," << y << ") is " << std::hex << canvas.at(x, y) << ", want "
                              << want(x, y);
    EXPECT_EQ(wrong, 0) << what;
}

// Rows first..last (inclusive) in the fill colour, nothing else.
std::function<Color(int, int)> rows(int first, int last) {
    return [=](int, int y) { return y >= first && y <= last ? F : kFill; };
}

class BarGraphPainter : public PainterTest {
  protected:
    int32_t send(uint32_t message) { return OB_SendMessage(0, message, 0, 0); }
    // A fresh page holding the one bar graph, object 0.
    int load(const Painter &painter) {
        vadtest::resetReaderState();
        return loadPage({painter});
    }
};

TEST_F(BarGraphPainter, AVerticalBarGrowsFromTheZeroLineOfItsRange) {
    const Box box{0, 0, 20, 40, true, false, 0};
    const struct {
        const char *name;
        std::vector<Rep> settings;
        const char *val;
        int first, last; // -1: nothing
    } cases[] = {
        {"half", {}, "50", 20, 39},
        {"swapped range", {always(kMin, "80"), always(kMax, "20")}, "50", 20, 39},
        {"positive in -50..50", {always(kMin, "-50"), always(kMax, "50")}, "25", 10, 19},
        {"negative in -50..50", {always(kMin, "-50"), always(kMax, "50")}, "-25", 20, 29},
        {"beyond the range", {}, "150", 0, 39},
        {"growing down", {always(kInvert)}, "30", 0, 11},
        {"nan", {}, "nan", -1, -1},
        {"inf", {}, "inf", -1, -1},
        {"overflow", {}, "1e999", -1, -1},
        {"no number", {}, "abc", -1, -1},
        {"empty range", {always(kMin, "5"), always(kMax, "5")}, "50", -1, -1},
        {"range texts that do not read", {always(kMin, "nan"), always(kMax, "-inf")}, "50", 20, 39},
    };
    for (const auto &c : cases) {
        std::vector<Rep> repaints = c.settings;
        repaints.push_back(value());
        ASSERT_EQ(load(bar(box, repaints)), 0) << c.name;
        HT_writeContainer("val", c.val);
        Canvas canvas(20, 40);
        EXPECT_EQ(send(OBM_DRAW), 0);
        expectPixels(canvas, rows(c.first, c.last), c.name);
    }
}

TEST_F(BarGraphPainter, HorizontalNegativeWidthAndWideLines) {
    ASSERT_EQ(load(bar(Box{0, 0, 40, 10, true, false, 0}, {always(kHorizontal), value()})), 0);
    HT_writeContainer("val", "25");
    {
        Canvas canvas(40, 10);
        send(OBM_DRAW);
        expectPixels(canvas, [](int x, int) { return x <= 9 ? F : kFill; }, "horizontal");
    }
    ASSERT_EQ(load(bar(Box{100, 0, -40, 40, true, false, 0}, {value()})), 0);
    HT_writeContainer("val", "100");
    {
        Canvas canvas(140, 40);
        send(OBM_DRAW);
        expectPixels(canvas, [](int x, int) { return x >= 60 && x <= 99 ? F : kFill; }, "negative width");
    }
    // Twice the line width reaches the width: the track takes all of it.
    ASSERT_EQ(load(bar(Box{0, 0, 20, 40, true, false, 0}, {always(kLineWidth, "10"), value()})), 0);
    HT_writeContainer("val", "50");
    {
        Canvas canvas(20, 40);
        send(OBM_DRAW);
        expectPixels(canvas, rows(20, 39), "line width 10");
        EXPECT_EQ(reinterpret_cast<BarGraph *>(OB_Get_Pointer(0))->lineWidth, 0);
    }
    // The outline keeps the width of 10: drawn inward from every edge, it
    // covers the whole box.
    ASSERT_EQ(load(bar(Box{0, 0, 20, 40, true, true, 0}, {always(kLineWidth, "10"), value()})), 0);
    {
        Canvas canvas(20, 40);
        send(OBM_DRAW);
        expectPixels(canvas, [](int, int) { return L; }, "outline of width 10");
    }
}

TEST_F(BarGraphPainter, ADrawIfChangedErasesTheTrackOnlyWhenTheValueFell) {
    ASSERT_EQ(load(bar(Box{0, 0, 20, 40, true, false, 0}, {value()})), 0);
    G_SetBackGroundColor(0xFFFFFF);
    Canvas canvas(20, 40);
    HT_writeContainer("val", "80");
    send(OBM_DRAW);
    expectPixels(canvas, rows(8, 39), "80");
    HT_writeContainer("val", "30");
    send(OBM_REDRAW);
    expectPixels(
        canvas,
        [](int, int y) {
            if (y == 0) return kFill; // the strip leaves the first row
            return y <= 27 ? Color{0xFFFFFF} : F;
        },
        "fell to 30");

    // The same text again: nothing is drawn.
    send(OBM_DRAW);
    canvas.at(0, 39) = kFill;
    send(OBM_REDRAW);
    EXPECT_EQ(canvas.at(0, 39), kFill);
    // A rise does not erase.
    canvas.at(5, 2) = kFill;
    HT_writeContainer("val", "50");
    send(OBM_REDRAW);
    EXPECT_EQ(canvas.at(5, 2), kFill);
    EXPECT_EQ(canvas.at(5, 20), F);
    G_SetBackGroundColor(0);
}

TEST_F(BarGraphPainter, LimitMarksAndHiding) {
    ASSERT_EQ(load(bar(Box{0, 0, 30, 100, true, false, 0}, {always(kLimit1)})), 0);
    {
        Canvas canvas(30, 100);
        send(OBM_DRAW);
        expectPixels(canvas, [](int x, int y) { return (y == 79 || y == 80) && x >= 1 && x <= 28 ? L : kFill; },
                     "limit 1 at 20");
    }
    ASSERT_EQ(load(bar(Box{0, 0, 20, 40, true, false, 0}, {value(), Rep{kHide, VT_STRING, "1", Cond{1, "hide", "1"}}})),
              0);
    HT_writeContainer("val", "100");
    HT_writeContainer("hide", "1");
    Canvas canvas(20, 40);
    send(OBM_DRAW);
    expectPixels(canvas, rows(-1, -1), "hidden");
    // Shown again, a draw-if-changed with the same text draws in full: the
    // conditions changed.
    HT_writeContainer("hide", "0");
    send(OBM_REDRAW);
    expectPixels(canvas, rows(0, 39), "shown");
    EXPECT_EQ(send(OBM_CLASS_CODE), 105);
    // The view holds its group, hidden by the hide repaint, and its script.
    const std::string view = emittedView(0);
    EXPECT_NE(view.find("<g id=\"tx_obj_0\" class=\"tx_pty_4 korvidBargraph\" visibility=\"hidden\">\n</g>\n"),
              std::string::npos)
        << view;
    EXPECT_NE(view.find("oId: 0, ptId: 4,"), std::string::npos) << view;
}

TEST_F(BarGraphPainter, AScaleOfTicksBesideTheBar) {
    // Spacing 10 on a 100-pixel scale of 8 pixels on the right.
    auto ticks = [](int x, int y) {
        if (x == 20 || x == 21) return L;                     // the axis
        if (y == 99 && x >= 20 && x <= 29) return L;          // the origin, one pixel at the end
        if ((y == 0 || y == 49 || y == 50) && x >= 22 && x <= 29) return L; // long
        const bool shortRow = y % 10 == 9 || (y % 10 == 0 && y != 0 && y != 50);
        if (shortRow && y != 49 && y != 50 && y < 99 && x >= 22 && x <= 25) return L;
        return kFill;
    };
    ASSERT_EQ(load(bar(Box{0, 0, 30, 100, true, false, 0}, {always(kScale), always(kSpacing, "10")})), 0);
    {
        Canvas canvas(30, 100);
        send(OBM_DRAW);
        expectPixels(canvas, ticks, "scale");
    }
    ASSERT_EQ(load(bar(Box{0, 0, 30, 100, true, false, 0},
                       {always(kScale), always(kSpacing, "10"), always(kLimit1)})),
              0);
    {
        Canvas canvas(30, 100);
        send(OBM_DRAW);
        expectPixels(
            canvas,
            [&](int x, int y) { return (y == 79 || y == 80) && x >= 1 && x <= 20 ? L : ticks(x, y); },
            "limit beside the scale");
    }
    // A spacing far below a pixel ends after a tick per pixel; none at all
    // draws no scale; one that does not read is the default.
    const struct {
        const char *spacing;
        bool drawn;
    } spacings[] = {{"1e-9", true}, {"0", false}, {"-5", false}, {"nan", true}, {"1e308", true}};
    for (const auto &c : spacings) {
        ASSERT_EQ(load(bar(Box{0, 0, 30, 100, true, false, 0}, {always(kScale), always(kSpacing, c.spacing)})), 0);
        Canvas canvas(30, 100);
        send(OBM_DRAW);
        EXPECT_EQ(canvas.at(20, 50), c.drawn ? L : kFill) << c.spacing;
    }
}

TEST_F(BarGraphPainter, LabelsStandAtTheEndsAndTenths) {
    auto texts = [this](std::vector<Rep> repaints) {
        repaints.insert(repaints.begin(), always(kScale));
        EXPECT_EQ(load(bar(Box{0, 0, 60, 100, true, false, 0}, repaints)), 0);
        OB_Get_Pointer(0)->font = nullptr; // the default font: 12 pixels high, 9 wide
        Canvas canvas(60, 100);
        g_seamCalls.clear();
        g_seamTexts.clear();
        send(OBM_DRAW);
        return g_seamCalls;
    };
    const std::string l = std::to_string(L);
    const auto eleven = texts({always(kLabels, "11")});
    ASSERT_EQ(eleven.size(), 11u);
    EXPECT_EQ(eleven[0], "G_DrawText(\"0\",30,88,9,12,0," + l + ")");
    EXPECT_EQ(eleven[1], "G_DrawText(\"100\",30,0,27,12,0," + l + ")");
    EXPECT_EQ(eleven[6], "G_DrawText(\"50\",30,44,18,12,0," + l + ")");
    EXPECT_EQ(g_seamTexts.size(), 11u);

    const struct {
        std::vector<Rep> repaints;
        std::vector<std::string> shown;
    } cases[] = {
        {{always(kMin, "0"), always(kMax, "1"), always(kLabels, "3")}, {"0", "1", "0.5"}},
        {{always(kLabels, "1")}, {}},
        {{always(kLabels, "4")}, {"0", "100"}},
        {{always(kLabels, "010")}, {"0", "100"}}, // octal 8
        {{always(kLabels, "abc")}, {"0", "100"}}, // reads as 2
        {{always(kMin, "0.5"), always(kMax, "2.5"), always(kLabels, "2")}, {"0.5", "2.5"}},
    };
    for (const auto &c : cases) {
        texts(c.repaints);
        EXPECT_EQ(g_seamTexts, c.shown);
    }
}

TEST_F(BarGraphPainter, AGaugeTurnsItsNeedleAndFillsItsSector) {
    const Box lines{0, 0, 41, 41, false, false, 1};
    // -90..90: the start is raised to 270 and the sweep runs through the right.
    ASSERT_EQ(load(bar(lines, {always(kStartAngle, "-90"), always(kEndAngle, "90"), value()})), 0);
    HT_writeContainer("val", "100");
    {
        Canvas canvas(41, 41);
        send(OBM_DRAW);
        expectPixels(canvas, [](int x, int y) { return x == 20 && y <= 20 ? L : kFill; }, "needle up");
    }
    // A full circle keeps turning past the range.
    ASSERT_EQ(load(bar(lines, {always(kStartAngle, "0"), always(kEndAngle, "0"), value()})), 0);
    HT_writeContainer("val", "150");
    {
        Canvas canvas(41, 41);
        send(OBM_DRAW);
        EXPECT_EQ(canvas.at(0, 19), L);
        EXPECT_EQ(canvas.at(0, 20), kFill);
        EXPECT_EQ(canvas.at(20, 20), L);
    }
    // The sector from 0 to the needle at 45 degrees, filled like the polygon.
    ASSERT_EQ(load(bar(Box{0, 0, 41, 41, true, false, 0},
                       {always(kStartAngle, "0"), always(kEndAngle, "90"), value()})),
              0);
    HT_writeContainer("val", "50");
    Canvas want(41, 41);
    const int16_t xs[] = {20, 40, 39, 38, 34}, ys[] = {20, 20, 15, 11, 5};
    G_FillPolygon(xs, ys, 5, 0, 0, F);
    const std::vector<Color> polygon = [&] {
        std::vector<Color> p;
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 41; ++x) p.push_back(want.at(x, y));
        return p;
    }();
    {
        Canvas canvas(41, 41);
        send(OBM_DRAW);
        expectPixels(canvas, [&](int x, int y) { return polygon[static_cast<size_t>(y) * 41 + x]; }, "sector");
    }
}

TEST_F(BarGraphPainter, GaugeSettingsThatDoNotFitStayBounded) {
    const struct {
        const char *start, *end, *val, *spacing;
    } cases[] = {
        {"99999", "-99999", "50", "10"}, {"0", "0", "1e300", "10"}, {"0", "0", "-1e300", "1e-9"},
        {"0", "180", "nan", "1e-300"},   {"010", "abc", "5", "-1"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(load(bar(Box{0, 0, 41, 41, true, true, 1},
                           {always(kStartAngle, c.start), always(kEndAngle, c.end), always(kScale),
                            always(kSpacing, c.spacing), value()})),
                  0);
        HT_writeContainer("val", c.val);
        Canvas canvas(41, 41);
        send(OBM_DRAW);
        EXPECT_EQ(canvas.at(20, 20), L) << c.start << " " << c.end << " " << c.val << ": the needles meet";
    }
}

} // namespace

// --- Arc ------------------------------------------------------------------------------------

TEST(BarGraphArc, KeepsTheSweptPartOfTheEllipseAndCoversTheRest) {
    constexpr Color kBack = 0x00101010, kBody = 0x00202020, kEdge = 0x00303030;
    constexpr int kC = 10; // the centre of a 21 x 21 box at 0, 0 (radii 10)
    const double kPiHere = 3.14159265358979323846;
    // Whether the angle (degrees, counter-clockwise from the right) of the
    // pixel lies in [start, start + sweep], away from the two radii.
    const auto within = [&](int px, int py, int start, int sweep, bool *nearRadius) {
        double a = std::atan2(kC - py, px - kC) * 180 / kPiHere;
        const double end = start + sweep;
        const auto gap = [](double d) { return std::fabs(std::remainder(d, 360.0)); };
        const double r = std::hypot(px - kC, py - kC);
        // A pixel closer than 1.5 pixels to a radius line may go either way.
        *nearRadius = r < 2 || gap(a - start) * kPiHere / 180 * r < 1.5 || gap(a - end) * kPiHere / 180 * r < 1.5;
        while (a < start) a += 360;
        return a <= end;
    };
    const struct {
        const char *name;
        int start, sweep;
    } cases[] = {
        {"quarter up-right", 0, 90},
        {"quarter about the top, two corners past", 45, 90},
        {"quarter given clockwise", 90, -90},
        {"half, the upper one", 0, 180},
        {"half, the left one", 90, 180},
        {"three quarters", 0, 270},
    };
    for (const auto &c : cases) {
        for (const int radii : {0, 1}) {
            Canvas canvas(24, 24);
            G_SetBackGroundColor(kBack);
            BG_Arc(0, 0, 21, 21, c.start, c.sweep, kBody, kEdge, radii);
            const int start = c.sweep < 0 ? c.start + c.sweep : c.start, sweep = std::abs(c.sweep);
            int wrong = 0;
            for (int py = 0; py < 24; ++py)
                for (int px = 0; px < 24; ++px) {
                    const Color got = canvas.at(px, py);
                    const double r = std::hypot(px - kC, py - kC);
                    bool nearRadius = false;
                    const bool kept = within(px, py, start, sweep, &nearRadius);
                    Color want;
                    if (px > 20 || py > 20)
                        want = kFill; // outside the box nothing is touched
                    else if (nearRadius || std::fabs(r - 10) < 1.2)
                        continue; // radius lines and the outline's ring
                    else if (!kept)
                        want = kBack; // inside the ellipse and the box's corners alike
                    else
                        want = r < 10 ? kBody : kFill;
                    if (got != want && ++wrong <= 4)
                        ADD_FAILURE() << c.name << " radii " << radii << ": (" << px << "," << py << ") is "
                                      << std::hex << got << ", want " << want;
                }
            EXPECT_EQ(wrong, 0) << c.name << " radii " << radii;

            // The two radii: drawn in the line colour when asked, else the
            // pixels along them are body or background.
            for (const int angle : {start, start + sweep}) {
                const double t = angle * kPiHere / 180;
                for (const int along : {3, 6}) {
                    const int px = static_cast<int>(std::lround(kC + along * std::cos(t)));
                    const int py = static_cast<int>(std::lround(kC - along * std::sin(t)));
                    if (radii != 0)
                        EXPECT_EQ(canvas.at(px, py), kEdge) << c.name << " angle " << angle << " at " << along;
                    else
                        EXPECT_NE(canvas.at(px, py), kEdge) << c.name << " angle " << angle << " at " << along;
                }
            }
            // The outline stays on the kept arc: its pixel at the middle angle.
            const double mid = (start + sweep / 2.0) * kPiHere / 180;
            EXPECT_EQ(canvas.at(static_cast<int>(std::lround(kC + 10 * std::cos(mid))),
                                static_cast<int>(std::lround(kC - 10 * std::sin(mid)))),
                      kEdge)
                << c.name;
        }
    }
}

TEST(BarGraphArc, AFullTurnKeepsTheWholeEllipse) {
    std::vector<Color> full;
    {
        Canvas canvas(24, 24);
        G_SetBackGroundColor(0x00101010);
        G_Ellipse2(0, 0, 21, 21, 1, 0x00202020, 1, 0x00303030, 0, 1);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) full.push_back(canvas.at(x, y));
    }
    for (const int sweep : {360, -360, 720}) {
        Canvas canvas(24, 24);
        BG_Arc(0, 0, 21, 21, 30, sweep, 0x00202020, 0x00303030, 0);
        int wrong = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) wrong += canvas.at(x, y) != full[static_cast<size_t>(y) * 24 + x];
        EXPECT_EQ(wrong, 0) << sweep;
    }
}
