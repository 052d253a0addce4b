/*
 * Draws a process value on a page object as a filled bar or as a dial with a needle, with optional
 * scale, labels, limit marks and frame. The notify function takes the object's messages and sends
 * full and partial draws to one routine. That routine walks the object's repaint list, collects
 * the settings that hold now in a fresh Look, settles geometry and line width, and only then calls
 * the painting helpers, which read the Look and change nothing in it. Texts read on the way are
 * joined in a change text shared by all bar graphs, so a draw must clear it first. A separate arc
 * routine paints a pie shape from an ellipse and a covering polygon.
 */
#include "editor/graphics/bargraph.h"

#include "common/stringcmp.h"
#include "editor/base/main.h"
#include "editor/graphics/drawmeth.h"
#include "editor/graphics/eventp.h"
#include "editor/graphics/font.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv2.h"
#include "editor/graphics/oval.h"
#include "editor/graphics/graphdrv_styled.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/rrplist.h"
#include "editor/runtime/startpage.h"
#include "editor/runtime/teqif.h"
#include "editor/webeditor/webeditor_vm.h"
#include "editor/webeditor/html5_widgets.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// Repaint kinds this object reacts to; the values must match those stored in the repaint list. The
// offsets are tested as a range, so kinds 53 and 54 count as offsets too, although they have no
// name here.
enum : uint16_t {
    K_HIDE = 2,
    K_SOURCE = 5,
    K_MIN = 13,
    K_MAX = 14,
    K_LIMIT1 = 17,
    K_LIMIT2 = 18,
    K_LIMIT1_VALUE = 19,
    K_LIMIT2_VALUE = 20,
    K_HORIZONTAL = 22,
    K_SPACING = 24,
    K_SCALE = 26,
    K_INVERT = 31,
    K_GAUGE = 33,
    K_MIN_ANGLE = 34,
    K_MAX_ANGLE = 35,
    K_LINE_COLOUR = 38,
    K_FILL_COLOUR = 39,
    K_OUTLINE = 40,
    K_INTERIOR = 41,
    K_FONT = 42,
    K_3D = 44,
    K_HIDE2 = 51,
    K_OFFSET_X = 52,
    K_OFFSET_HEIGHT = 55,
    K_BAR_COLOUR = 58,
    K_SCALE_LEFT = 73,
    K_LABELS = 74,
    K_LINE_WIDTH = 84,
    K_INNER_FILL = 89,
    K_LABEL_COLUMN = 91,
    K_LINE_STYLE = 92,
};

constexpr int kShifted = 15;
// Size of every text buffer that readText fills and of the change text; the copy into an object's
// cache is bounded by it as well.
constexpr int kTextSize = 256;
// Bits of the object's flags. The first three are read when a draw starts, k3D is written back by
// each draw that gets as far as a non-empty box, and kCyclic lets the page-shown message run the
// cyclic action.
constexpr uint8_t kInterior = 0x01, kOutline = 0x02, kStatic = MP_FLAG_STATIC_TEXT, k3D = 0x20, kCyclic = 0x40;
constexpr int32_t kClassCode = 105;
constexpr int kTriggerCyclic = 4;

// The change text of the draw in progress, shared by every bar graph.
char crntStream[kTextSize];

// The settings of one draw. It is built anew each time, so a setting whose condition no longer
// holds falls back to the default here or to the object's own value.
struct Look {
    double min = 0.0, max = 100.0, limit1 = 20.0, limit2 = 80.0;
    bool limit1On = false, limit2On = false, horizontal = false, invert = false, gauge = false;
    bool interior = false, outline = false, threeD = false, innerFill = false, scaleLeft = false;
    bool interiorMode = false, barColourSet = false;
    Color fill = 0, line = 0, bar = 0;
    int lineWidth = 0, lineStyle = 0;
    int source = -1; // index of the value source repaint
    double spacing = 10.0;
    bool showScale = false;
    int32_t labels = 0, labelColumn = 30;
    FontEntry *font = nullptr;
    int S = 0;           // the scale area across the bar
    int labelSize = 0;   // 0: no labels
    int32_t startAngle = 0, endAngle = 0;
};

// The cast is unchecked, so the index must belong to a bar graph. The result can be null and
// callers test it before use.
BarGraph *barOf(int16_t index) { return reinterpret_cast<BarGraph *>(OB_Get_Pointer(index)); }

// Each entry gets a leading plus sign, so 1 and 23 give "+1+23" while 12 and 3 give "+12+3" and
// the two cannot be confused. An entry that would not fit with its terminator is dropped whole,
// never cut.
void append(const char *text) {
    const size_t have = std::strlen(crntStream), add = std::strlen(text);
    if (have + 1 + add > kTextSize - 1) return;
    crntStream[have] = '+';
    std::memcpy(crntStream + have + 1, text, add + 1);
}

// The repaint's source text; false for a colour or font source.
bool readText(const RrpRepaint &r, char *out) {
    // The buffer must hold kTextSize bytes. It is emptied before the checks, so a caller that
    // ignores a false result still has a valid empty string.
    out[0] = '\0';
    if (!VI_isText(r.source) || r.source.value.text == nullptr) return false;
    RW_readSource(out, r.source.value.text, r.source.type);
    out[kTextSize - 1] = '\0';
    return true;
}

// The setting's text, entered in the change text unless the sources are
// static; false for a colour or font source.
bool readAppended(const RrpRepaint &r, bool isStatic, char *text) {
    if (!readText(r, text)) return false;
    if (!isStatic) append(text);
    return true;
}

// A number setting: kept at its default when the text does not read; the
// text enters the change text unless the sources are static.
void readSetting(const RrpRepaint &r, bool isStatic, double *value) {
    char text[kTextSize];
    if (readAppended(r, isStatic, text)) CO_readDouble(text, value);
}


// Pixel positions from doubles: NaN counts as 0 and everything is held
// well inside int, so that no conversion is undefined.
int toPixel(double v) {
    // Infinities go to the same ends as the clamp below, 1048576 either way, which leaves room to
    // add a few offsets without overflowing an int.
    if (!std::isfinite(v)) return std::isnan(v) ? 0 : (v > 0 ? 1 << 20 : -(1 << 20));
    return static_cast<int>(std::clamp(v, -1048576.0, 1048576.0));
}
// Rounds to the nearest pixel, where toPixel alone cuts toward zero: 2.7 gives 3 here and 2 there.
int roundPixel(double v) { return toPixel(std::round(v)); }


// The object's box in pixels. The draw routine turns negative sizes round first, so helpers can
// take x and y as the top left corner and both sizes as positive.
struct Area {
    int x, y, width, height;
};

// Paints the bar between the value and the point of the range nearest to zero. For inverted growth
// the range and the value are negated instead of having drawing code of its own: 30 in 0 to 100
// becomes -30 in -100 to 0, and a vertical bar then hangs from the top.
void paintSource(BarGraph *b, const Area &a, double value, const Look &look, int e, bool full, Color erase) {
    double lo = look.min, hi = look.max, v = value;
    if (look.invert) {
        lo = -look.max;
        hi = -look.min;
        v = -value;
    }
    // An empty range would divide by zero below; nothing is painted and lastValue stays as it was.
    if (hi - lo == 0.0) return;
    v = std::clamp(v, lo, hi);
    // The bar's foot: 0 for a range of -50 to 50, but 20 for a range of 20 to 100, where zero lies
    // outside.
    const double base = std::clamp(0.0, lo, hi);
    const int cross = look.horizontal ? a.height : a.width;
    const int S = look.S;
    int m = look.scaleLeft ? S + e + 1 : e;
    int t = cross - S - 2 * e;
    // When the scale and both borders leave no room, the bar takes the full size across instead of
    // a zero or negative one.
    if (t <= 0) {
        m = 0;
        t = cross;
    }
    // Example for a vertical bar 104 high with border 2, range 0 to 100 and value 25: length is
    // 100, k is 1, the foot is at 100 and the value at 75, so the bar starts at 77 and is 25 high,
    // ending at the lower border.
    const double length = (look.horizontal ? a.width : a.height) - 2.0 * e;
    const double k = length / (hi - lo);
    auto position = [&](double u) { return look.horizontal ? (u - lo) * k : (hi - u) * k; };
    const double start = std::min(std::trunc(position(base)), std::fabs(position(v))) + e;
    const double size = std::fabs((v - base) * k);
    if (!full && v < b->lastValue) {
        if (look.horizontal)
            G_FillRect(a.x + 1, a.y + m, a.width - 2, t, erase);
        else
            G_FillRect(a.x + m, a.y + 1, t, a.height - 2, erase);
    }
    if (look.horizontal)
        G_FillRect(a.x + roundPixel(start), a.y + m, roundPixel(size), t, look.bar);
    else
        G_FillRect(a.x + m, a.y + roundPixel(start), t, roundPixel(size), look.bar);
    b->lastValue = v;
}

// A limit outside the range is held at its end, so the mark stays at the bar's edge. The mark is
// two pixels thick around the computed place: limit 80 in 0 to 100 on a height of 200 gives 40, so
// rows 39 and 40 are filled.
void drawLimit(double limit, const Area &a, const Look &look) {
    if (look.max == look.min) return;
    limit = std::clamp(limit, look.min, look.max);
    const int S = look.S;
    if (look.horizontal) {
        const int at = toPixel(std::trunc((limit - look.min) * a.width / (look.max - look.min)));
        G_FillRect(a.x + at - 1, a.y + 1 + (look.scaleLeft ? S : 0), 2, a.height - S - 2, look.line);
    } else {
        const int at = toPixel(std::trunc((look.max - limit) * a.height / (look.max - look.min)));
        G_FillRect(a.x + 1 + (look.scaleLeft ? S : 0), a.y + at - 1, a.width - S - 2, 2, look.line);
    }
}

// The frame goes round the bar only. With a scale, its strip and one more pixel stay outside on
// the scale's side; without one, g is 0 and the whole box is framed.
void drawOutline(const Area &a, const Look &look) {
    const int S = look.S, g = S > 0 ? S + 1 : 0;
    if (look.horizontal)
        G_DrawRect2(a.x, a.y + (look.scaleLeft ? g : 0), a.width, a.height - g, look.line, look.lineStyle,
                    look.lineWidth);
    else
        G_DrawRect2(a.x + (look.scaleLeft ? g : 0), a.y, a.width - g, a.height, look.line, look.lineStyle,
                    look.lineWidth);
}

void draw3D(const BarGraph *b, const Area &a, const Look &look) {
    const int S = look.S;
    const int lw = look.lineWidth;
    // With painterFlags of 8 or more the field moves inward by the line width less one on each
    // side, so a width of 3 insets it by 2 pixels.
    const int d = b->object.painterFlags < 8 ? 0 : (lw > 0 ? lw - 1 : lw);
    if (look.horizontal)
        DM_DrawEditField("", a.x + d, a.y + d + (look.scaleLeft ? S + 1 : 0), a.width - 2 * d,
                         a.height - 2 * d - S - 1, 0);
    else
        DM_DrawEditField("", a.x + d + (look.scaleLeft ? S + 1 : 0), a.y + d, a.width - 2 * d - S - 1,
                         a.height - 2 * d, 0);
}

// Fills the whole box, scale strip included, unless inner fill is set; then the border width and
// the scale strip are left out. It must run before the bar is painted, which it would otherwise
// cover.
void fillBackground(const Area &a, const Look &look) {
    if (!look.innerFill) {
        G_FillRect(a.x, a.y, a.width, a.height, look.fill);
        return;
    }
    const int lw = look.lineWidth, S = look.S;
    if (look.horizontal)
        G_FillRect(a.x + lw, a.y + lw + (look.scaleLeft ? S + 1 : 0), a.width - 2 * lw, a.height - 2 * lw - S - 1,
                   look.fill);
    else
        G_FillRect(a.x + lw + (look.scaleLeft ? S + 1 : 0), a.y + lw, a.width - 2 * lw - S - 1, a.height - 2 * lw,
                   look.fill);
}



// Origin and long ticks are 2 pixels thick inside the object and 1 at its
// ends; short ticks always 2.
void fillTick(const Area &a, const Look &look, int across, int extent, double q, bool thick, bool origin) {
    // The position q is on the screen, not relative to the object, so it is compared with the
    // screen coordinates of both ends. Inside, pixels q - 1 and q are filled; at the far end only
    // q - 1 remains, at the near end only q, which keeps the tick within the box.
    const double e0 = look.horizontal ? a.x : a.y, e1 = look.horizontal ? a.x + a.width : a.y + a.height;
    double at = q - 1;
    int size = 2;
    if (thick) {
        if (q >= e1) {
            size = 1;
        } else if (q <= e0) {
            at = q;
            size = 1;
        }
    }
    const int along = origin ? toPixel(std::trunc(at)) : toPixel(at);
    if (look.horizontal)
        G_FillRect(along, across, size, extent, look.line);
    else
        G_FillRect(across, along, extent, size, look.line);
}

// Ticks are counted from the minimum, not from zero, and every fifth one is long. With height 200,
// no border, range 0 to 100 and spacing 10, k is 2 and the origin is at 200, so ticks fall at 180,
// 160 and so on, the long ones at 100 and 0.
void drawScale(const Area &a, const Look &look, int e) {
    if (look.spacing <= 0.0 || look.max == look.min) return;
    const int S = look.S;
    const int length = look.horizontal ? a.width : a.height;
    const int L = length - 2 * e;
    const double k = L / (look.max - look.min);
    // Offset of the minimum from the object's edge: the left end of a horizontal bar, the bottom
    // of a vertical one, where positions count down from the top.
    const double o = look.horizontal ? e : e + (look.max - look.min) * k;
    int axisAcross, originFrom, tickFrom, longFrom;
    const int side = look.horizontal ? a.y : a.x, cross = look.horizontal ? a.height : a.width;
    // The axis is 2 pixels thick and lies on the bar's side of the strip. Ticks point away from
    // the bar, 8 pixels for long and 4 for short ones, and the origin tick is 10 because it
    // crosses the axis too. Labels use what remains of S beyond these 8 pixels.
    if (look.scaleLeft) {
        axisAcross = side + S;
        originFrom = longFrom = side + S - 8;
        tickFrom = side + S - 4;
    } else {
        axisAcross = side + cross - S - 2;
        originFrom = side + cross - S - 2;
        longFrom = tickFrom = side + cross - S;
    }
    if (look.horizontal)
        G_FillRect(a.x + e, axisAcross, L, 2, look.line);
    else
        G_FillRect(axisAcross, a.y + e, 2, L, look.line);
    const double start = look.horizontal ? a.x : a.y;
    fillTick(a, look, originFrom, 10, start + o, true, true);
    // Below the minimum, then above it; one tick per pixel at most, so a
    // spacing far below a pixel still ends.
    for (int direction : {1, -1}) {
        const double sign = look.horizontal ? -direction : direction;
        for (int n = 1; n <= length + 1; ++n) {
            // Computed from n each time and not summed up, so rounding errors do not grow along
            // the scale.
            const double position = std::trunc(o + sign * n * look.spacing * k);
            // Written as a negated range test so that a NaN position also ends the run.
            if (!(position >= 0 && position <= length)) break;
            const bool isLong = n % 5 == 0;
            fillTick(a, look, isLong ? longFrom : tickFrom, isLong ? 8 : 4, start + position, isLong, false);
        }
    }
}

// Only counts of 3, 6 and 11 add labels between the ends; any other count from 2 up shows just
// minimum and maximum. With 6 labels on 0 to 100 the inner ones are 20, 40, 60 and 80.
void drawScaleText(const Area &a, const Look &look) {
    if (look.max == look.min || look.labels < 2) return;
    struct Label {
        double value;
        int j; // 0 min, 10 max, 5 the middle, else tenths
    } labels[11];
    int count = 0;
    labels[count++] = {look.min, 0};
    labels[count++] = {look.max, 10};
    if (look.labels == 3) labels[count++] = {look.min + (look.max - look.min) * 0.5, 5};
    if (look.labels == 6)
        for (int j = 2; j <= 8; j += 2) labels[count++] = {look.min + (look.max - look.min) * j / 10, j};
    if (look.labels == 11)
        for (int j = 1; j <= 9; ++j) labels[count++] = {look.min + (look.max - look.min) * j / 10, j};
    double fraction = 0;
    bool fitsInt = true;
    for (int i = 0; i < count; ++i) {
        // One label with a fraction switches them all to the general format, so the scale looks
        // uniform: 0 to 5 with three labels has 2.5 in the middle. The range check keeps the later
        // conversion to int defined.
        fraction += std::fabs(labels[i].value - std::trunc(labels[i].value));
        fitsInt = fitsInt && std::fabs(labels[i].value) < 2147483647.0;
    }
    const int ch = FO_GetCharHeight(G_GetFont());
    for (int i = 0; i < count; ++i) {
        char text[64];
        if (fraction == 0 && fitsInt)
            std::snprintf(text, sizeof text, "%d", static_cast<int>(std::trunc(labels[i].value)));
        else
            CO_formatG(text, sizeof text, labels[i].value);
        const int tw = G_GetStringWidth(text, look.horizontal ? a.width : look.labelSize);
        const int j = labels[i].j;
        int x, y;
        if (look.horizontal) {
            y = look.scaleLeft ? a.y : a.y + a.height - ch;
            // The minimum stands at the left normally and the maximum does when the growth is
            // inverted; one comparison serves both end labels.
            const bool atStart = (j == 0) != look.invert;
            if (j == 0 || j == 10)
                x = atStart ? a.x : a.x + a.width - tw;
            else if (look.labels == 3)
                x = a.x + (a.width - tw) / 2;
            else
                x = (look.invert ? a.x + a.width - (a.width * j) / 10 : a.x + (a.width * j) / 10) - tw / 2;
        } else {
            // On the left, labels are right-aligned against the ticks; on the right, they start
            // where the ticks end.
            x = look.scaleLeft ? a.x + look.labelSize - tw : a.x + a.width - look.labelSize;
            // As for the horizontal case, with the bottom as the start. Inner labels are centred
            // on their place by half the character height: on a height of 200 the label at two
            // tenths sits around 160, or around 40 when inverted.
            const bool atBottom = (j == 0) != look.invert;
            if (j == 0 || j == 10)
                y = atBottom ? a.y + a.height - ch : a.y;
            else if (look.labels == 3)
                y = a.y + a.height / 2 - ch / 2;
            else
                y = (look.invert ? a.y + (a.height * j) / 10 : a.y + a.height - (a.height * j) / 10) - ch / 2;
        }
        G_DrawText(text, x, y, tw, ch, 0, look.line);
    }
}

// The scale area across the bar and whether labels fit.
void scaleArea(Look *look, int cross, int e) {
    // S stays 0 when the object is too narrow for ticks, is 8 for ticks alone and grows by the
    // label size when that fits. Example: width 60, border 2 and a label column of 30 pass the
    // test 30 < 47, so S is 38 and 18 pixels remain for the bar. A gauge uses S only to decide
    // whether to draw its ticks.
    look->S = 0;
    look->labelSize = 0;
    if (!look->showScale || cross <= 2 * e + 9) return;
    look->S = 8;
    if (look->labels <= 0) return;
    // The font chosen here stays selected and drawScaleText measures and draws with it, so this
    // has to run before any labels are drawn.
    G_SetFont(look->font);
    const int size = look->horizontal ? FO_GetCharHeight(G_GetFont()) : look->labelColumn;
    if (size > 2 && size < cross - 2 * e - 9) {
        look->S = size + 8;
        look->labelSize = size;
    }
}

constexpr double kPi = 3.14159265358979323846;

struct Dial {
    int cx, cy, R;
};

// The radius is half the shorter side, so needle and ticks fit a box that is not square: 120 by 80
// gives radius 40 around its middle.
Dial dialOf(const Area &a) { return {a.x + a.width / 2, a.y + a.height / 2, std::min(a.width / 2, a.height / 2)}; }

// The sweep from start to end: counter-clockwise positive, a full turn for
// none; clockwise negative when the growth is inverted.
int sweepOf(const Look &look) {
    // Angles count counter-clockwise from the right. Start 225 and end 315 give 90, or -270 when
    // inverted; start 315 and end 225 give -90, which becomes 270.
    int sweep = static_cast<int16_t>(look.endAngle - look.startAngle);
    if (look.invert) {
        while (sweep > 0) sweep -= 360;
        if (sweep == 0) sweep = -360;
    } else {
        while (sweep < 0) sweep += 360;
        if (sweep == 0) sweep = 360;
    }
    return sweep;
}

// Cuts toward zero and returns the full range of toPixel, not a 16-bit value.
int trunc16(double v) { return toPixel(std::trunc(v)); }

// A wide needle is made of parallel one-pixel lines. They are shifted sideways for a steep needle
// and downward for a flat one, since shifting along the needle would only draw over the same
// pixels. A width below 1 still gives one line.
void drawNeedle(const Dial &d, int angle, Color line, int width) {
    const double t = angle * kPi / 180;
    const int x = trunc16(d.cx + d.R * std::cos(t)), y = trunc16(d.cy - d.R * std::sin(t));
    const bool steep = std::abs(y - d.cy) >= std::abs(x - d.cx);
    const int times = width > 1 ? width : 1;
    for (int i = 0; i < times; ++i) {
        if (steep)
            G_DrawLine(d.cx + i, d.cy, x + i, y, line);
        else
            G_DrawLine(d.cx, d.cy + i, x, y + i, line);
    }
}

void paintGauge(const Area &a, const Look &look, double value, Color headerLine) {
    const Dial d = dialOf(a);
    const bool fullCircle = (look.endAngle - look.startAngle) % 360 == 0;
    // Only a partial dial stops at its ends. On a full circle the needle may go on turning: 125 on
    // a range of 0 to 100 stands 450 degrees from the start, a quarter into its second turn.
    if (!fullCircle) value = std::clamp(value, look.min, look.max);
    const int sweep = sweepOf(look);
    int angle = look.startAngle;
    // With equal limits the needle stays at the start angle. Otherwise the offset is the value's
    // share of the sweep: start 225, sweep -270 and a value at half the range give -135, so the
    // needle points straight up at 90.
    if (look.max != look.min) {
        double offset = std::trunc((value - look.min) * sweep / (look.max - look.min));
        if (!std::isfinite(offset)) offset = 0;
        // A needle that turned many times stands where its last turn ends.
        if (std::fabs(offset) > 32767) offset = std::fmod(offset, 360.0);
        angle = static_cast<int16_t>(look.startAngle + static_cast<int32_t>(offset));
    }
    if (look.interior && angle != look.startAngle) {
        int16_t box[4] = {static_cast<int16_t>(a.x), static_cast<int16_t>(a.y), static_cast<int16_t>(a.width),
                          static_cast<int16_t>(a.height)};
        // An inverted gauge runs clockwise, so needle and start angle change places to describe
        // the same sector counter-clockwise.
        const int from = look.invert ? angle : look.startAngle, to = look.invert ? look.startAngle : angle;
        OV_drawCutEllipse(box, 0, 0, to, from, 1, 0, look.bar, look.line, 0, 0, 0, 0, 0, 0, 0);
    }
    if (look.outline) G_DrawEllipse(d.cx, d.cy, a.width / 2, a.height / 2, headerLine);
    if (look.lineWidth > 0) {
        // A filled sector also gets a line at its start angle, so both of its straight edges are
        // drawn.
        if (look.interior) drawNeedle(d, look.startAngle, look.line, look.lineWidth);
        drawNeedle(d, angle, look.line, look.lineWidth);
    }
}

void drawCircleScale(const Area &a, const Look &look) {
    if (look.spacing <= 0 || look.min > look.max || look.max == look.min) return;
    const Dial d = dialOf(a);
    const int sweep = sweepOf(look);
    // Ticks reach inward from the rim by a tenth of the shorter side, but by at least 2 pixels so
    // that they stay visible on a small dial.
    const int T = std::max(std::min(a.width / 10, a.height / 10), 2);
    // One tick per pixel of the swept arc at most, and none past a spacing
    // too small to move the sum.
    const double limit = std::ceil(d.R * std::abs(sweep) * kPi / 180) + 1;
    int ticks = 0;
    for (double v = look.min; v <= look.max && ticks < limit; ++ticks) {
        // The same mapping as for the needle, so ticks and needle agree. With start 225, sweep
        // -270, range 0 to 100 and spacing 25, the ticks stand at 225, 157.5, 90, 22.5 and -45
        // degrees.
        const double t = (look.startAngle + (v - look.min) * sweep / (look.max - look.min)) * kPi / 180;
        const double c = std::cos(t), s = std::sin(t);
        G_DrawLine(trunc16(d.cx + d.R * c), trunc16(d.cy - d.R * s), trunc16(d.cx + (d.R - T) * c),
                   trunc16(d.cy - (d.R - T) * s), look.line);
        const double next = v + look.spacing;
        if (next == v) break;
        v = next;
    }
}
} // namespace

namespace {

// Where the ray from the centre at angle t (radians) leaves the box
// [left, right) x [top, bottom).
void rayToBox(int cx, int cy, int left, int top, int right, int bottom, double t, int16_t *x, int16_t *y) {
    // The sine is negated because screen rows count downward. The nearer of the two edges the ray
    // heads for decides its length; the tests against 1e-12 skip an edge the ray runs parallel to
    // and so avoid dividing by zero.
    const double c = std::cos(t), s = -std::sin(t);
    double reach = 1e9;
    if (std::fabs(c) > 1e-12) reach = std::min(reach, (c > 0 ? right - cx : cx - left) / std::fabs(c));
    if (std::fabs(s) > 1e-12) reach = std::min(reach, (s > 0 ? bottom - cy : cy - top) / std::fabs(s));
    *x = static_cast<int16_t>(std::clamp(static_cast<int>(std::lround(cx + reach * c)), left, right));
    *y = static_cast<int16_t>(std::clamp(static_cast<int>(std::lround(cy + reach * s)), top, bottom));
}

} // namespace

// Draws the whole ellipse and then covers the part outside the sweep with the background colour.
// Whatever was painted there before is lost, out to the edge of the box. Widths or heights below 2
// draw nothing.
void BG_Arc(int x, int y, int width, int height, int start, int sweep, Color fillColour, Color lineColour, int radii) {
    const int rx = width >> 1, ry = height >> 1;
    if (rx <= 0 || ry <= 0) return;
    G_Ellipse2(x, y, width, height, 1, fillColour, 1, lineColour, 0, 1);
    // A clockwise sweep is turned into the same arc counter-clockwise, which the code below needs:
    // start 90 with sweep -30 becomes start 60 with sweep 30.
    if (sweep < 0) {
        start += sweep;
        sweep = -sweep;
    }
    const int cx = x + rx, cy = y + ry;
    if (sweep < 360) {
        // The part outside the sweep, from the end radius on round to the
        // start radius: the centre, the box's edge on each radius and the
        // box's corners between them (polygon rows and columns are
        // half-open, so the box ends one past the ellipse).
        const int left = cx - rx, top = cy - ry, right = cx + rx + 1, bottom = cy + ry + 1;
        const double from = (start + sweep) * kPi / 180, to = (start + 360) * kPi / 180;
        const int corners[4][2] = {{right, top}, {left, top}, {left, bottom}, {right, bottom}};
        double cornerAngle[4];
        for (int i = 0; i < 4; ++i) {
            // Each corner's angle is moved to its first occurrence after the end radius, so a
            // corner lies in the uncovered gap exactly when its angle is below the start radius
            // one turn on. For start 0 and sweep 90 the top right corner lands near 405 degrees
            // and is left out; the other three are used.
            double a = std::atan2(cy - corners[i][1], corners[i][0] - cx);
            while (a <= from) a += 2 * kPi;
            cornerAngle[i] = a;
        }
        int order[4] = {0, 1, 2, 3};
        // Corners must follow in order of angle, or the polygon's edges would cross.
        std::sort(order, order + 4, [&](int a, int b) { return cornerAngle[a] < cornerAngle[b]; });
        // Seven is the most that can occur: the centre, one point on each radius and four corners.
        int16_t xs[7], ys[7];
        uint32_t n = 0;
        xs[n] = static_cast<int16_t>(cx);
        ys[n++] = static_cast<int16_t>(cy);
        rayToBox(cx, cy, left, top, right, bottom, from, &xs[n], &ys[n]);
        ++n;
        for (int i : order)
            if (cornerAngle[i] < to) {
                xs[n] = static_cast<int16_t>(corners[i][0]);
                ys[n++] = static_cast<int16_t>(corners[i][1]);
            }
        rayToBox(cx, cy, left, top, right, bottom, to, &xs[n], &ys[n]);
        ++n;
        // Always seven points: fewer corners repeat the start radius's point.
        for (; n < 7; ++n) {
            xs[n] = xs[n - 1];
            ys[n] = ys[n - 1];
        }
        G_FillPolygon(xs, ys, 7, 0, 0, G_GetBackGroundColor());
    }
    // Drawn after the covering polygon, which could otherwise paint over the two lines.
    if (radii != 0) {
        for (const int angle : {start, start + sweep}) {
            const double t = angle * kPi / 180;
            // Rounded, so that a radius along an axis stays on it.
            G_DrawLine(cx, cy, roundPixel(cx + rx * std::cos(t)), roundPixel(cy - ry * std::sin(t)), lineColour);
        }
    }
}

void BG_loadBarGraphP(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    // The size of the whole BarGraph and the offset of its painter part give the shared loader the
    // layout to fill. It also reports the object's index, which is needed below to drop the object
    // again.
    auto *b = reinterpret_cast<BarGraph *>(MP_loadPainterObject(handle, defaults, sizeof(BarGraph),
                                                                 offsetof(BarGraph, painter), BarGraphPNotify, &index));
    if (b == nullptr) return;
    b->lastValue = 0.0;
    // Without its cache the object could never tell a change: it goes, as
    // a failed painter part does.
    b->changeCache = MP_loadTextCache(&b->object, b->painter);
    if (b->changeCache == nullptr) MP_dropObject(index);
}

// Loads exactly like a bar. Whether a dial is drawn is decided at each draw by the gauge or angle
// repaints.
void BG_loadCircularGaugeP(int handle, VadDefaults *defaults) { BG_loadBarGraphP(handle, defaults); }

// A nonzero full asks for everything to be painted. A partial draw is raised to a full one when an
// offset reports a change or the condition word differs from the last one stored.
void BG_drawObj(int16_t index, int full) {
    BarGraph *b = barOf(index);
    if (b == nullptr) return;
    VadObject *object = &b->object;
    MPainter &p = b->painter;
    crntStream[0] = '\0';
    // Offsets are added to this copy, so the painter's own geometry stays the starting point of
    // every draw.
    int16_t box[4] = {p.x, p.y, p.width, p.height};
    const bool isStatic = (object->flags & kStatic) != 0;

    Look look;
    look.fill = object->fillColor;
    look.line = object->lineColor;
    look.font = object->font;
    look.lineWidth = object->lineWidth;
    look.lineStyle = object->lineStyle;
    look.interior = (object->flags & kInterior) != 0;
    look.outline = (object->flags & kOutline) != 0;
    bool fullDraw = full != 0;

    uint16_t word = 0;
    for (int i = 0; i < p.nRepaints && p.repaints != nullptr; ++i) {
        const RrpRepaint &r = p.repaints[i];
        const bool holds = CO_evaluateLogicCondition(&r.condition) != 0;
        // A nonzero result ends the draw at once, before the object's geometry and condition word
        // are updated.
        if (MP_stepCondition(&p, &word, i, holds, r.kind == K_HIDE || r.kind == K_HIDE2, kShifted)) return;
        // Set even when the condition fails: the mere presence of a bar colour repaint makes the
        // fill colour, not the page background, the one used for erasing.
        if (r.kind == K_BAR_COLOUR) look.interiorMode = true;
        // A repaint that does not hold is skipped, but for outline and interior it also switches
        // off what the object's flags had switched on.
        if (!holds) {
            if (r.kind == K_OUTLINE) look.outline = false;
            if (r.kind == K_INTERIOR) look.interior = false;
            continue;
        }
        switch (r.kind) {
        // Only the index is kept, so the last source that holds wins. Its text is read after the
        // loop and therefore comes last in the change text.
        case K_SOURCE: look.source = i; break;
        case K_MIN: readSetting(r, isStatic, &look.min); break;
        case K_MAX: readSetting(r, isStatic, &look.max); break;
        case K_LIMIT1: look.limit1On = true; break;
        case K_LIMIT2: look.limit2On = true; break;
        case K_LIMIT1_VALUE: readSetting(r, isStatic, &look.limit1); break;
        case K_LIMIT2_VALUE: readSetting(r, isStatic, &look.limit2); break;
        case K_HORIZONTAL: look.horizontal = true; break;
        case K_SPACING: readSetting(r, isStatic, &look.spacing); break;
        case K_SCALE: look.showScale = true; break;
        case K_LABELS: {
            char text[kTextSize];
            if (!readAppended(r, isStatic, text)) break;
            int32_t count = 0;
            // A text that is no number falls back to 2, the labels at both ends, while a source
            // without text leaves the count at 0 and shows no labels.
            look.labels = stringToInt(text, &count) != 0 ? count : 2;
            break;
        }
        case K_LABEL_COLUMN: {
            char text[kTextSize];
            if (readText(r, text)) CO_readInt(text, &look.labelColumn);
            break;
        }
        case K_FONT:
            if (FontEntry *font = getFontInfo(&r.source); font != nullptr) look.font = font;
            break;
        case K_MIN_ANGLE:
        case K_MAX_ANGLE: {
            char text[kTextSize];
            // One angle repaint is enough to make the object a dial, even when its text cannot be
            // read.
            look.gauge = true;
            if (!readAppended(r, isStatic, text)) break;
            int32_t angle = 0;
            stringToInt(text, &angle);
            (r.kind == K_MIN_ANGLE ? look.startAngle : look.endAngle) = angle;
            break;
        }
        case K_GAUGE: look.gauge = true; break;
        case K_INVERT: look.invert = true; break;
        case K_LINE_COLOUR: look.line = getColorInfo(&r.source); break;
        case K_FILL_COLOUR: look.fill = getColorInfo(&r.source); break;
        case K_OUTLINE: look.outline = true; break;
        case K_INTERIOR: look.interior = true; break;
        case K_3D: look.threeD = true; break;
        case K_BAR_COLOUR:
            look.bar = getColorInfo(&r.source);
            look.barColourSet = true;
            break;
        case K_SCALE_LEFT: look.scaleLeft = true; break;
        case K_LINE_WIDTH:
            look.lineWidth = RW_getIntValue(&r.source);
            if (look.lineWidth < 1 && Pevrix.codesysMode != 0) look.lineWidth = 1;
            break;
        case K_INNER_FILL: look.innerFill = true; break;
        case K_LINE_STYLE: look.lineStyle = RW_getIntValue(&r.source); break;
        default:
            // A moved or resized object cannot be brought up to date by painting the bar alone, so
            // a reported offset change forces a full draw.
            if (r.kind >= K_OFFSET_X && r.kind <= K_OFFSET_HEIGHT && RR_addOffset(&r, box) != 0) fullDraw = true;
            break;
        }
    }
    // Line widths of pages are bytes; a source may say anything.
    look.lineWidth = std::clamp(look.lineWidth, -255, 255);

    // Stored before the checks below, so the object's rectangle is up to date even if nothing is
    // painted.
    object->x = box[0];
    object->y = box[1];
    object->width = box[2];
    object->height = box[3];
    if (box[2] == 0 || box[3] == 0) return;
    Area a{box[0], box[1], box[2], box[3]};
    // A negative size means the box extends the other way: x 100 with width -40 becomes x 60 with
    // width 40.
    if (a.width < 0) {
        a.x += a.width;
        a.width = -a.width;
    }
    if (a.height < 0) {
        a.y += a.height;
        a.height = -a.height;
    }
    // Done after the loop because a fill colour repaint may come anywhere in the list.
    if (!look.barColourSet) look.bar = look.fill;
    if (look.threeD)
        object->flags |= k3D;
    else
        object->flags &= static_cast<uint8_t>(~k3D);
    // Leaves before the condition word is stored, so a change that happens meanwhile still forces
    // a full draw once the object is drawable.
    if (OB_IsDrawable(index) == 0) {
        OB_NotDrawable(index);
        return;
    }
    b->lineWidth = look.lineWidth;
    if (word != p.condWord) fullDraw = true;
    p.condWord = word;
    // A range given backwards is drawn as if its ends had been given in order.
    if (look.min > look.max) std::swap(look.min, look.max);
    // Brings negative angles into 0 to 359: -45 becomes 315. Multiples of a full turn are handled
    // apart, since -360 would otherwise end up as 360.
    for (int32_t *angle : {&look.startAngle, &look.endAngle})
        if (*angle < 0) *angle = *angle % 360 == 0 ? 0 : *angle % 360 + 360;
    const int cross = look.horizontal ? a.height : a.width;
    // A border whose two sides would fill the object is left out of the layout: with 10 pixels
    // across, width 4 is kept but width 5 counts as 0.
    const int e = 2 * look.lineWidth >= cross ? 0 : look.lineWidth;
    b->lineWidth = e;
    scaleArea(&look, cross, e);

    double value = 0.0;
    const bool hasSource = look.source >= 0;
    if (hasSource) {
        char text[kTextSize];
        // The result can be ignored because the buffer is empty on failure; the value then starts
        // from 0.
        readText(p.repaints[look.source], text);
        CO_readDouble(text, &value);
        append(text);
    }
    const Color erase = look.interiorMode ? look.fill : G_GetBackGroundColor();
    if (!fullDraw) {
        if (b->changeCache != nullptr && stringcmp(crntStream, b->changeCache) != 0) return;
        if (look.gauge) {
            if (hasSource) paintGauge(a, look, value, object->lineColor);
            if (look.S > 0) drawCircleScale(a, look);
            return;
        }
        if (hasSource) paintSource(b, a, value, look, e, false, erase);
    } else {
        if (!isStatic && b->changeCache != nullptr) safe_strncpy(b->changeCache, crntStream, kTextSize);
        // A gauge ends here, so the limit marks, the 3D edge and the rectangular frame further
        // down apply to bars only.
        if (look.gauge) {
            if (hasSource) paintGauge(a, look, value, object->lineColor);
            if (look.S > 0) drawCircleScale(a, look);
            return;
        }
        if (hasSource) {
            // Needs both the interior flag and a bar colour repaint; without the latter, fill and
            // bar would share one colour and the bar could not be seen.
            if (look.interiorMode && look.interior) fillBackground(a, look);
            paintSource(b, a, value, look, e, true, erase);
        }
        if (look.S > 0) {
            drawScale(a, look, e);
            if (look.labelSize > 0) drawScaleText(a, look);
        }
    }
    // Limit marks and frame are repeated after every bar painting, partial ones included, because
    // the bar may have covered them.
    if (look.limit1On) drawLimit(look.limit1, a, look);
    if (look.limit2On) drawLimit(look.limit2, a, look);
    if (fullDraw && look.threeD) draw3D(b, a, look);
    if (look.lineWidth > 0 && look.outline) drawOutline(a, look);
}

// Messages not handled here go on to OB_SquareNotify. The object may be missing, so each case that
// touches it checks first, while the draw cases leave that check to BG_drawObj.
int32_t BarGraphPNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    BarGraph *b = barOf(index);
    switch (message) {
    case OBM_DRAW: BG_drawObj(index, 1); return index;
    // Answered without doing anything, which keeps these messages from reaching OB_SquareNotify.
    case 201:
    case OBM_GAIN_FOCUS:
    case 404: return index;
    case OBM_REDRAW: BG_drawObj(index, 0); return index;
    case OBM_PAGE_SHOWN:
        if (b != nullptr && (b->object.flags & kCyclic) != 0)
            eventExecuteActionFor(&b->object, &b->painter, kTriggerCyclic);
        return index;
    case OBM_CLASS_CODE: return kClassCode;
    case OBM_RESIZED:
        if (b != nullptr) MP_saveGeometry(&b->object, &b->painter);
        return index;
    case 236:
        if (b != nullptr) MP_saveMPainter(wparam, &b->object);
        return 0;
    case 242:
        if (b != nullptr) MP_publishInstanceVariables(index, &b->object, &b->painter);
        return 0;
    case 401:
        if (b != nullptr) SE_BG_emitBargraphShape(&b->object);
        return index;
    case 402:
        if (b != nullptr) SE_BG_emitBargraphLogic(&b->object);
        return index;
    default: return OB_SquareNotify(index, message, wparam, lparam);
    }
}
