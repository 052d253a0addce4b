/*
 * Draws a plot object on a page, with its background, curve source, border, scales, labels and
 * frame, and answers the messages the page sends it. Messages enter through notifyGraphicP; a draw
 * runs GR_drawObj, which restores the geometry, applies the repaints to a temporary look and then
 * paints. The range setters keep ends, range and scale in step, and GR_computePointsInRange uses
 * them to turn data values into page pixels for the drawing helpers. Line colour, width and style
 * travel in globals that GR_drawObj sets before it paints the source, so those helpers depend on
 * that order.
 */
#include "editor/graphics/graphicp.h"

#include "editor/base/korvidlinkget.h"
#include "editor/base/main.h"
#include "editor/graphics/drawmeth.h"
#include "editor/graphics/curve.h"
#include "editor/graphics/eventp.h"
#include "editor/graphics/font.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv2.h"
#include "editor/graphics/graphdrv_styled.h"
#include "editor/graphics/grsource.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/rrplist.h"
#include "editor/runtime/teqif.h"
#include "editor/webeditor/webeditor_vm.h"
#include "editor/webeditor/html5_widgets.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

// Pen of the data drawing helpers, shared by all plots and set anew in each paint; GR_setGrColor
// can change it in between.
Color gColor;
int32_t gLineAttr_Style;
int32_t gLineAttr_Width;
// State of the source parser, shared by all plots, which is why GR_drawObj clears it and the three
// flags below before each paint.
int32_t ungetChar;
int32_t isRecursion;
int32_t beginParsingCRVFile;
int32_t isDeltaFile;
int32_t gDoubleBufferUsed;

namespace {

constexpr int32_t kClassCode = 106;
constexpr uint8_t kCyclicActions = 0x40;
constexpr uint8_t kFrame3D = 0x20;
// Tick lengths in pixels; every fifth step from the axis origin gets the long one.
constexpr int kShortTick = 3, kLongTick = 6;
constexpr int kXLabelFlags = 10, kYLabelFlags = 0;

// Repaint kinds as applyRepaints tells them apart; the values are matched against the kind stored
// in each repaint, so they cannot be renumbered freely.
enum : uint16_t {
    kHide = 2,
    kSource = 5,
    kYMin = 13,
    kYMax = 14,
    kXMin = 15,
    kXMax = 16,
    kXScale = 25,
    kYScale = 26,
    kReload = 28,
    kLineColour = 38,
    kFillColour = 39,
    kBorder = 40,
    kFilled = 41,
    k3D = 44,
    kHide2 = 51,
    kLineWidth = 84,
    kInset = 89,
    kLineStyle = 92,
};

GraphicP *plotOf(int16_t index) { return reinterpret_cast<GraphicP *>(OB_Get_Pointer(index)); }

// Line width and style are bytes in the record; data may say anything.
int32_t byteRange(int32_t value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

int16_t wrap16(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value))); }

// Data units per pixel, truncated; a plot without width has as many as an
// int holds.
int32_t unitsPerPixel(double scale) { return scale == 0 ? INT32_MAX : GR_toInt32(1 / scale); }

// The origin of a scale along one axis: the end nearest 0, or 0 itself.
double axisOrigin(double min, double max) { return min > 0 ? min : max < 0 ? max : 0; }

// Truncates toward 0 and holds the result well inside int64_t, because a cast from a double beyond
// that range is undefined.
int64_t tickIndex(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9.0e18) return INT64_C(9000000000000000000);
    if (value <= -9.0e18) return -INT64_C(9000000000000000000);
    return static_cast<int64_t>(value);
}

// One scale: a tick per step from the axis origin, a last one at the
// maximum. At most one tick per pixel of the axis; the walk ends when t no
// longer grows.
void drawScale(GraphicP *g, bool xAxis, double step, Color colour) {
    const double originX = axisOrigin(g->xMin, g->xMax);
    double originY = axisOrigin(g->yMin, g->yMax);
    // Vertical grid lines are filled downward over the full inner height, so they have to start at
    // the top of the plot.
    if (g->vGrid != 0) originY = g->yMax;
    const double min = xAxis ? g->xMin : g->yMin;
    const double max = xAxis ? g->xMax : g->yMax;
    const double origin = xAxis ? originX : originY;
    const int pixels = xAxis ? GR_getWidth(g) : GR_getHeight(g);
    // Counting from the origin keeps ticks on whole steps and fixes which are long. With min = -25
    // and step 10, k is -2 and the first tick is at -20, not at -25.
    int64_t k = tickIndex((min - origin) / step);
    double t = origin + step * static_cast<double>(k);
    int lastLength = -1;
    // A value no 16-bit pixel can equal, so the first tick is never taken for a repeat.
    int lastPixel = INT32_MIN;
    const auto tick = [&](double at, int length) {
        int16_t sx = 0, sy = 0;
        if (xAxis) {
            GR_computePointsInRange(g, at, originY, &sx, &sy);
            // Ticks that fall on the pixel of the one before are skipped, including the closing
            // tick when the last step already landed on the maximum.
            if (sx == lastPixel) return;
            lastPixel = sx;
            if (g->vGrid != 0)
                G_FillRect(sx, sy, 1, GR_getHeight(g), colour);
            else
                G_FillRect(sx, sy - length, 1, length, colour);
        } else {
            GR_computePointsInRange(g, originX, at, &sx, &sy);
            if (sy == lastPixel) return;
            lastPixel = sy;
            G_FillRect(sx, sy, g->hGrid != 0 ? GR_getWidth(g) : length, 1, colour);
        }
    };
    for (int n = 0; t <= max && n <= (pixels > 0 ? pixels : 0); ++n) {
        lastLength = k % 5 == 0 ? kLongTick : kShortTick;
        tick(t, lastLength);
        const double next = t + step;
        // When step is too small against t to change it, the sum stays equal and the walk would
        // repeat one position until the pixel limit.
        if (!(next > t)) break;
        t = next;
        ++k;
    }
    // lastLength is still -1 when the loop drew nothing, and then the maximum gets no tick either.
    if (lastLength > 0) tick(max, lastLength);
}

// Working values of one draw.
struct Look {
    Color fill, line;
    bool filled, border, inset, frame3D, xOn, yOn;
    int32_t lineWidth, lineStyle;
    const RrpRepaint *source;
    bool full;
};

// The repaints in order; false when a hiding repaint holds.
bool applyRepaints(GraphicP *g, Look *look) {
    MPainter &p = g->painter;
    // Offsets are summed here and reach the object only after the loop, so a hiding repaint leaves
    // the geometry as it was. Range and reload changes go to the plot at once and outlast the
    // draw.
    int16_t box[4] = {g->object.x, g->object.y, g->object.width, g->object.height};
    for (int i = 0; i < p.nRepaints && p.repaints != nullptr; ++i) {
        const RrpRepaint &r = p.repaints[i];
        // A condition that fails is not neutral for fill and border: it switches them off even if
        // the object has them on. For other kinds it just skips the repaint. Later repaints
        // override earlier ones.
        if (CO_evaluateLogicCondition(&r.condition) == 0) {
            if (r.kind == kFilled) look->filled = false;
            if (r.kind == kBorder) look->border = false;
            continue;
        }
        double value = 0;
        switch (r.kind) {
        case kHide:
        case kHide2: return false;
        case kSource: look->source = &r; break;
        case kYMin:
            // The range moves only if a number could be read; otherwise the old end stays.
            if (getFloatInfo(&r.source, &value) != 0) GR_setYRange(g, value, g->yMax);
            break;
        case kYMax:
            if (getFloatInfo(&r.source, &value) != 0) GR_setYRange(g, g->yMin, value);
            break;
        case kXMin:
            if (getFloatInfo(&r.source, &value) != 0) GR_setXRange(g, value, g->xMax);
            break;
        case kXMax:
            if (getFloatInfo(&r.source, &value) != 0) GR_setXRange(g, g->xMin, value);
            break;
        case kXScale: look->xOn = true; break;
        case kYScale: look->yOn = true; break;
        case kReload: g->reloadPeriod = RW_getIntValue(&r.source); break;
        case kLineColour: look->line = getColorInfo(&r.source); break;
        case kFillColour: look->fill = getColorInfo(&r.source); break;
        case kBorder: look->border = true; break;
        case kFilled: look->filled = true; break;
        case k3D: look->frame3D = true; break;
        case kLineWidth:
            look->lineWidth = byteRange(RW_getIntValue(&r.source));
            // In this mode a width of 0 is raised to 1, otherwise 0 is passed on.
            if (look->lineWidth < 1 && Pevrix.codesysMode != 0) look->lineWidth = 1;
            break;
        case kInset: look->inset = true; break;
        case kLineStyle: look->lineStyle = byteRange(RW_getIntValue(&r.source)); break;
        default:
            // An offset that reports a change forces a full paint, since the background has to be
            // drawn at the new place.
            if (r.kind >= RR_KIND_OFFSET_X && r.kind <= RR_KIND_OFFSET_HEIGHT && RR_addOffset(&r, box) != 0)
                look->full = true;
            break;
        }
    }
    g->object.x = box[0];
    g->object.y = box[1];
    g->object.width = box[2];
    g->object.height = box[3];
    return true;
}

} // namespace

int32_t GR_toInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Saturates at 32 bits but wraps at 16: 70000 becomes 4464.
int16_t GR_toInt16(double value) { return wrap16(GR_toInt32(value)); }

// Width inside the inset on both sides; an object narrower than two insets gives a negative value.
int GR_getWidth(const GraphicP *g) { return static_cast<int16_t>(g->object.width - 2 * GR_INSET); }
int GR_getHeight(const GraphicP *g) { return static_cast<int16_t>(g->object.height - 2 * GR_INSET); }

// Reads the object's width and height for the scales, so the geometry must be loaded first.
void GR_InitDefaultValue(GraphicP *g) {
    g->xMin = 0;
    g->xMax = 100;
    g->yMin = 0;
    g->yMax = 100;
    g->defaultXStep = g->defaultYStep = 10;
    g->loadMark = 50;
    g->firstPoint = 1;
    g->vGrid = g->hGrid = g->xScaleOn = g->yScaleOn = g->xReversed = 0;
    g->xLabel[0] = g->yLabel[0] = '\0';
    g->xStep = g->yStep = 10;
    g->xLabelNumbers[0] = g->yLabelNumbers[0] = 0;
    g->xLabelNumbers[1] = g->yLabelNumbers[1] = 10;
    g->lastX = g->lastY = 0;
    g->pixelCarry = 0;
    g->xOffset = 0;
    g->xRange = g->yRange = 100;
    g->xScale = GR_getWidth(g) / 100.0;
    g->yScale = GR_getHeight(g) / 100.0;
    g->unitsPerPixel = unitsPerPixel(g->xScale);
}

// Rescales from the stored xRange and the present width and leaves xMin and xMax alone. A width of
// 480 over a range of 100 gives 4.8 pixels per unit.
int GR_updateXFactor(GraphicP *g) {
    const int width = GR_getWidth(g);
    g->xScale = width / g->xRange;
    g->unitsPerPixel = unitsPerPixel(g->xScale);
    if (g->xReversed != 0) g->unitsPerPixel = G_wrap32(-static_cast<int64_t>(g->unitsPerPixel));
    return width;
}

int GR_setXRange(GraphicP *g, double a, double b) {
    const int width = GR_getWidth(g);
    // An empty or endless range has no scale: the old one stays.
    if (!std::isfinite(a) || !std::isfinite(b) || a == b || !std::isfinite(b - a)) return width;
    // A reversed axis swaps its ends, which makes the scale negative: for 0..100, the value 100
    // maps to the left edge and 0 to the right.
    g->xMin = g->xReversed != 0 ? b : a;
    g->xMax = g->xReversed != 0 ? a : b;
    g->xRange = g->xMax - g->xMin;
    g->xScale = width / g->xRange;
    g->unitsPerPixel = unitsPerPixel(g->xScale);
    if (g->xReversed != 0) {
        // The range is stored positive even for a reversed axis. This has to follow the scale,
        // which needs the sign, and precede the grid step below, because GR_drawAxes draws no
        // scale for a step of 0 or less.
        g->xRange = -g->xRange;
        g->unitsPerPixel = G_wrap32(-static_cast<int64_t>(g->unitsPerPixel));
    }
    // The vertical grid always divides the range into ten parts; a range of 50 gets a step of 5.
    if (g->vGrid != 0) g->xStep = g->xRange / 10;
    return width;
}

int GR_setYRange(GraphicP *g, double a, double b) {
    const int height = GR_getHeight(g);
    // Besides equal or infinite ends this catches two finite ends whose difference overflows. The
    // old range then stays whole, and the caller gets the height in both cases.
    if (!std::isfinite(a) || !std::isfinite(b) || a == b || !std::isfinite(b - a)) return height;
    g->yMin = a;
    g->yMax = b;
    g->yRange = b - a;
    g->yScale = height / g->yRange;
    return height;
}

// Pixel rows grow downward, so y is measured from yMax: with a range of 0..100 over 200 pixels
// each way, (25, 75) lies 50 right and 50 below the inner corner. Results wrap to 16 bits, so a
// value far outside can land back on the page; callers limit values first where that matters.
// Either output may be null.
void GR_computePointsInRange(const GraphicP *g, double x, double y, int16_t *sx, int16_t *sy) {
    const int64_t px =
        static_cast<int64_t>(GR_toInt32((x - g->xOffset - g->xMin) * g->xScale)) + g->object.x + GR_INSET;
    const int64_t py = static_cast<int64_t>(GR_toInt32((g->yMax - y) * g->yScale)) + g->object.y + GR_INSET;
    if (sx != nullptr) *sx = wrap16(px);
    if (sy != nullptr) *sy = wrap16(py);
}

void GR_drawLineF(GraphicP *g, double x1, double y1, double x2, double y2) {
    // x is tested and clamped inside the live trend's window, so a pen past
    // the first window still draws (the offset is 0 for curve texts).
    x1 -= g->xOffset;
    x2 -= g->xOffset;
    // Only a line with both ends beyond the same side is dropped; one that crosses the window goes
    // on to the clamping.
    if ((x1 < g->xMin && x2 < g->xMin) || (x1 > g->xMax && x2 > g->xMax)) return;
    if ((y1 < g->yMin && y2 < g->yMin) || (y1 > g->yMax && y2 > g->yMax)) return;
    const auto clamp = [](double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; };
    // Each coordinate is clamped by itself, not cut along the line: in a 0..100 window, (0, 0) to
    // (200, 50) ends at (100, 50).
    x1 = clamp(x1, g->xMin, g->xMax);
    x2 = clamp(x2, g->xMin, g->xMax);
    y1 = clamp(y1, g->yMin, g->yMax);
    y2 = clamp(y2, g->yMin, g->yMax);
    int16_t a[2], b[2];
    // GR_computePointsInRange subtracts the offset itself, so it is added back here.
    GR_computePointsInRange(g, x1 + g->xOffset, y1, &a[0], &a[1]);
    GR_computePointsInRange(g, x2 + g->xOffset, y2, &b[0], &b[1]);
    const VadObject &o = g->object;
    const int left = o.x, top = o.y, right = o.x + o.width, bottom = o.y + o.height;
    if ((a[0] < left && b[0] < left) || (a[0] > right && b[0] > right)) return;
    if ((a[1] < top && b[1] < top) || (a[1] > bottom && b[1] > bottom)) return;
    int p[4] = {a[0], a[1], b[0], b[1]};
    for (int i = 0; i < 4; i += 2) {
        if (p[i] < left) p[i] = left;
        // The right and bottom edges lie one past the last pixel, hence the step back by 1.
        if (p[i] >= right) p[i] = right - 1;
        if (p[i + 1] < top) p[i + 1] = top;
        if (p[i + 1] >= bottom) p[i + 1] = bottom - 1;
    }
    G_DrawLine2(p[0], p[1], p[2], p[3], gColor, gLineAttr_Style, gLineAttr_Width, 0);
}

void GR_drawDotF(GraphicP *g, double x, double y) {
    // Written as a negated test so that NaN, which fails each comparison, is dropped too.
    if (!(g->xMin <= x && x <= g->xMax && g->yMin <= y && y <= g->yMax)) return;
    int16_t px = 0, py = 0;
    GR_computePointsInRange(g, x, y, &px, &py);
    const VadObject &o = g->object;
    // The dot is five rows high, with rows of 3, 5, 5, 5 and 3 pixels about the centre. Each is
    // cut to the object's box, so a dot at the edge shows only in part.
    static constexpr int kHalfWidths[5] = {1, 2, 2, 2, 1};
    for (int i = 0; i < 5; ++i) {
        const int row = py - 2 + i;
        if (row < o.y || row >= o.y + o.height) continue;
        const int start = std::max(px - kHalfWidths[i], static_cast<int>(o.x));
        const int end = std::min(px + kHalfWidths[i], o.x + o.width - 1);
        if (start <= end) G_FillRect(start, row, end - start + 1, 1, gColor);
    }
}

// (x, y) is the top left corner in data units and the size runs right and down from it. Positions
// are relative to the object until the final fill, a start left of or above it is moved to its
// edge, and sizes include both end pixels: 10 units at scale 2 fill 21 pixels.
void drawRectInRange(GraphicP *g, Color colour, double x, double y, double w, double h) {
    const VadObject &o = g->object;
    const int64_t left =
        std::max<int64_t>(static_cast<int64_t>(GR_toInt32((x - g->xOffset - g->xMin) * g->xScale)) + GR_INSET, 0);
    const int64_t top = std::max<int64_t>(static_cast<int64_t>(GR_toInt32((g->yMax - y) * g->yScale)) + GR_INSET, 0);
    if (left > o.width || top > o.height) return;
    int64_t pw = GR_toInt32(g->xScale * w), ph = GR_toInt32(g->yScale * h);
    if (left + pw > o.width) pw = o.width - left;
    if (top + ph > o.height) ph = o.height - top;
    G_FillRect(static_cast<int>(o.x + left), static_cast<int>(o.y + top), static_cast<int>(pw + 1),
               static_cast<int>(ph + 1), colour);
}

void GR_drawStringF(GraphicP *g, const char *text, Color colour, double x, double y) {
    if (text == nullptr) return;
    int16_t sx = 0, sy = 0;
    GR_computePointsInRange(g, x, y, &sx, &sy);
    const VadObject &o = g->object;
    G_SetFont(o.font);
    // The text gets one line of the object's font and the width left up to the right inset.
    G_DrawText(text, sx, sy, o.x + o.width - GR_INSET - sx, FO_GetCharHeight(o.font), 0, colour);
}

void GR_drawAxes(GraphicP *g, int xOn, int yOn, Color colour) {
    double xStep = g->xStep, yStep = g->yStep;
    // A step of -1 asks for the default step. The 1 for a scale that is off is never drawn with.
    if (xStep == -1) xStep = xOn != 0 ? g->defaultXStep : 1;
    if (yStep == -1) yStep = yOn != 0 ? g->defaultYStep : 1;
    if (xOn != 0 && xStep > 0) drawScale(g, true, xStep, colour);
    if (yOn != 0 && yStep > 0) drawScale(g, false, yStep, colour);
    // Labels do not depend on the scales: they are placed within the whole object box even when
    // both are off.
    if (g->xLabel[0] == '\0' && g->yLabel[0] == '\0') return;
    const VadObject &o = g->object;
    G_SetFont(o.font);
    if (g->xLabel[0] != '\0') G_DrawText(g->xLabel, o.x, o.y, o.width, o.height, kXLabelFlags, colour);
    if (g->yLabel[0] != '\0') G_DrawText(g->yLabel, o.x, o.y, o.width, o.height, kYLabelFlags, colour);
}

void GR_draw3DBorder(GraphicP *g) {
    int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The corners come from the range ends, so the frame encloses the data area and not the
    // object's outer box; + 1 includes the last column and row.
    GR_computePointsInRange(g, g->xMin, g->yMax, &x1, &y1);
    GR_computePointsInRange(g, g->xMax, g->yMin, &x2, &y2);
    DM_DrawEditField("", x1, y1, x2 - x1 + 1, y2 - y1 + 1, 0);
}

int GR_executeAction(GraphicP *g, int trigger, const int16_t *) {
    return MP_executeAction(&g->object, &g->painter, trigger);
}

Color GR_getGrColor(void) { return gColor; }
void GR_setGrColor(Color colour) { gColor = colour; }

void GR_drawObj(GraphicP *g, int full) {
    VadObject &o = g->object;
    // Each draw starts from the painter's stored geometry, because applyRepaints writes the
    // shifted box into the object. Without this an offset of 10 would add up to 20 on the second
    // draw.
    o.x = g->painter.x;
    o.y = g->painter.y;
    o.width = g->painter.width;
    o.height = g->painter.height;
    Look look{o.fillColor, o.lineColor, (o.painterFlags & 0x01) != 0, (o.painterFlags & 0x02) != 0, false, false,
              g->xScaleOn != 0, g->yScaleOn != 0, o.lineWidth, o.lineStyle, nullptr, full != 0};
    // A hidden plot returns before it touches the shared drawing state or the paint counter.
    if (!applyRepaints(g, &look)) return;
    if (OB_IsDrawable(o.index) == 0) {
        OB_NotDrawable(o.index);
        return;
    }
    if (look.frame3D)
        o.painterFlags |= kFrame3D;
    else
        o.painterFlags &= static_cast<uint8_t>(~kFrame3D);
    // Every paint starts the shared parse state afresh.
    isRecursion = 0;
    beginParsingCRVFile = 0;
    isDeltaFile = 0;
    gDoubleBufferUsed = 0;
    CRV_resetNesting();
    gColor = look.line;
    gLineAttr_Width = look.lineWidth;
    gLineAttr_Style = look.lineStyle;
    ungetChar = 0;
    // A partial redraw leaves the background alone, so what was drawn before stays visible under
    // the new part. With inset, the fill keeps one line width free on each side.
    if (look.full && look.filled) {
        const int in = look.inset ? look.lineWidth : 0;
        G_FillRect(o.x + in, o.y + in, o.width - 2 * in, o.height - 2 * in, look.fill);
    }
    if (look.source != nullptr) {
        const uint32_t n = g->paintCounter;
        // A negative period reloads on the first paint only, 0 never, and 3 on paints 0, 3, 6 and
        // so on. The flag is global, so it is cleared again right after the source is painted.
        g_forceReloadFile = (g->reloadPeriod < 0 && n == 0) ||
                                    (g->reloadPeriod > 0 && n % static_cast<uint32_t>(g->reloadPeriod) == 0)
                                ? 1
                                : 0;
        ++g->paintCounter;
        GR_paintSource(g, look.full ? 1 : 0, look.source->source.type, look.source->source.value.text);
        g_forceReloadFile = 0;
    }
    // Border, scales and frame follow the source so that they lie over the curves.
    if (look.border) G_DrawRect(o.x, o.y, o.width, o.height, look.line);
    GR_drawAxes(g, look.xOn ? 1 : 0, look.yOn ? 1 : 0, look.line);
    if (look.frame3D) GR_draw3DBorder(g);
    g->firstPoint = 0;
}

// The loader is given the full size of the plot record and its painter's offset; when it fails
// there is nothing to set up. offscreen must be null from the start, since OBM_DELETE releases
// whatever it points to.
void loadGraphicP(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    auto *g = reinterpret_cast<GraphicP *>(MP_loadPainterObject(handle, defaults, sizeof(GraphicP),
                                                                offsetof(GraphicP, painter), notifyGraphicP, &index));
    if (g == nullptr) return;
    g->offscreen = nullptr;
    g->handshake = 0;
    g->provider = nullptr;
    g->reloadPeriod = 0;
    g->paintCounter = 0;
    GR_InitDefaultValue(g);
}

int32_t notifyGraphicP(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    GraphicP *g = plotOf(index);
    // Without a plot record the message still gets the plain object's answer.
    if (g == nullptr) return OB_SquareNotify(index, message, wparam, lparam);
    VadObject *object = &g->object;
    switch (message) {
    case OBM_DRAW: GR_drawObj(g, 1); return index;
    case OBM_REDRAW: GR_drawObj(g, 0); return index;
    case 201:
    case OBM_GAIN_FOCUS:
    case OBM_ENTER:
    case OBM_PAGE_LEFT:
    case 235: return index;
    // The plot's own drawing objects go first, while the record that points to them is certainly
    // still there.
    case OBM_DELETE:
        if (g->offscreen != nullptr) deleteGraphicPainterGDIObjects(g->offscreen);
        return OB_SquareNotify(index, message, wparam, lparam);
    // lparam carries a pointer to the mouse point. A missing point, one outside the object, or an
    // action that reports 0 or less answers -1, meaning the press was not taken.
    case OBM_PRESS: {
        const auto *point = reinterpret_cast<const int16_t *>(lparam);
        if (point == nullptr || OB_checkMouseDnCoordinates(object, point) == 0) return -1;
        return GR_executeAction(g, 0, point) > 0 ? index : -1;
    }
    // Cyclic actions are started when the page appears, and only for objects that carry the flag.
    case OBM_PAGE_SHOWN:
        if ((object->flags & kCyclicActions) != 0) eventExecuteActionFor(object, &g->painter, EV_TRIGGER_CYCLIC);
        return index;
    case OBM_SELECTABLE: return 0;
    case OBM_CLASS_CODE: return kClassCode;
    // The new geometry has to reach the painter, because the next draw takes its box from there.
    case OBM_RESIZED: MP_saveGeometry(object, &g->painter); return index;
    case 236: MP_saveMPainter(wparam, object); return 0;
    case 401: SE_GP_emitGraphicPShape(object); return index;
    case 402: SE_GP_emitGraphicPLogic(object); return index;
    case 242: MP_publishInstanceVariables(index, object, &g->painter); return 0;
    default: return OB_SquareNotify(index, message, wparam, lparam);
    }
}
