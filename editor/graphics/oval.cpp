/*
 * Loads, draws and hit-tests ellipses, either with the object's own attributes or with a painter
 * part whose repaints change the look, cut the ellipse to an arc and rotate it. Messages come in
 * through ovalNotify, which draws and emits here and leaves the rest to MP_notify. A draw with a
 * painter part runs MP_repaintPass first; its hook gathers arc angles and rotation settings in an
 * OV_Params, and these decide between the full ellipse and the polygon approximation of a cut one.
 * The same notify serves both loaders, so the painter pointer may be null.
 */
#include "editor/graphics/oval.h"

#include <algorithm>
#include <cmath>

#include "editor/graphics/graphdrv.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/readwrite.h"
#include "editor/webeditor/webeditor_vm.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Repaint kinds that OV_paramsHook picks up; MP_repaintPass hands them on because it does not
// treat them itself.
enum : uint16_t {
    kClockwise = 31,
    kAngleA = 34,
    kAngleB = 35,
    kRotation = 56,
    kCentreOffX = 63,
    kCentreOffY = 64,
    kCentreAbsX = 65,
    kCentreAbsY = 66,
};

// Cuts toward zero and then keeps the low 16 bits, so 40000.0 becomes -25536, unlike held16, which
// stops at 32767. The clamp keeps the cast to 32 bits defined for huge values.
int16_t toInt16(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int16_t>(static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)));
}

int16_t held16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Valid only for records laid out as MP_ShapeObject, the size both loaders below ask for.
MPainter *painterOf(VadObject *object) { return reinterpret_cast<MP_ShapeObject *>(object)->painter; }

// An angle text in degrees (saturating), raised into 0 or more by whole
// turns; 0 for a text that is no number.
int angleOf(const VadInfo &source) {
    int32_t value = 0;
    if (!VI_isText(source) || source.value.text == nullptr ||
        CO_readInt(RW_getSourcePtr(source.value.text, source.type), &value) == 0)
        return 0;
    // -30 gives 330 and -720 gives 0. Values of 360 and above stay as read; OV_drawCutEllipse
    // reduces the difference.
    if (value < 0) {
        value %= 360;
        if (value < 0) value += 360;
    }
    return value;
}

void drawDefaultOval(const VadObject *o) {
    const int rx = o->width >> 1, ry = o->height >> 1;
    const int cx = o->x + rx, cy = o->y + ry;
    if ((o->flags & OB_FLAG_FILLED) != 0) G_FillOval(cx, cy, rx, ry, o->fillColor);
    if ((o->flags & OB_FLAG_BORDER) != 0) G_DrawEllipse(cx, cy, rx, ry, o->lineColor);
}

// The filled ellipse of the box shrunk by inset on every side.
void fillInset(int x, int y, int w, int h, int inset, Color colour) {
    // With w 20 and inset 3 the radius is 7 and the centre x + 10, so the shrunk ellipse keeps the
    // centre of the box.
    const int rx = (w - 2 * inset) >> 1, ry = (h - 2 * inset) >> 1;
    // An inset wider than half the box leaves nothing to fill.
    if (rx < 0 || ry < 0) return;
    G_FillOval(x + inset + rx, y + inset + ry, rx, ry, colour);
}

// Thin or missing outlines go to G_Ellipse2 in one call. Thicker ones are either left standing as
// a ring between two fills or stroked by drawOval2 over the fill.
void drawFullEllipse(const VadObject *o, const MP_Look &look) {
    const int x = o->x, y = o->y, w = o->width, h = o->height;
    if (!look.border || look.lineWidth < 2) {
        G_Ellipse2(x, y, w, h, look.filled, look.fill, look.border, look.line, look.lineStyle, 1);
        return;
    }
    const int lw = std::min(look.lineWidth, 255);
    if (look.filled) {
        int inset = 0;
        bool ring = false;
        if (look.innerFill) {
            inset = lw;
            ring = look.lineStyle == 0;
        } else if (look.lineStyle == 0) {
            ring = true;
            inset = w < 2 * lw || h < 2 * lw ? 0 : lw;
        }
        fillInset(x, y, w, h, inset, look.fill);
        // A solid outline is made by filling the whole box in the line colour and then the inside
        // in the fill colour: width 20 and line width 3 give radii 10 and 7, a ring of 3. Other
        // line styles fall through to drawOval2.
        if (ring) {
            fillInset(x, y, w, h, 0, look.line);
            fillInset(x, y, w, h, lw, look.fill);
            return;
        }
    }
    drawOval2(x + (w >> 1), y + (h >> 1), w >> 1, h >> 1, look.line, look.lineStyle, look.lineWidth);
}

void drawXOval(VadObject *o, MPainter *p, int force) {
    MP_Look look;
    OV_Params params;
    // Must come first: it puts the loaded box back, applies the offsets and fills both look and
    // params, on which every test below depends.
    MP_repaintPass(o, p, &look, true, OV_paramsHook, &params);
    if (look.hidden || o->width == 0 || o->height == 0) return;
    MP_turnBox(o);
    if (force == 0 && !look.draw) return;
    // Equal angles mean no cut. With arrow ends the outline still needs a start and an end, so it
    // takes the polyline path with a span of 360.
    if (params.angleA == params.angleB && look.lineEnd == 0) {
        drawFullEllipse(o, look);
        return;
    }
    // How far the repaints moved the box from where it was loaded. The cut ellipse is computed in
    // the unmoved box and the offset is passed on to the graphics calls.
    const int dx = o->x - p->x, dy = o->y - p->y;
    int cx = 0, cy = 0;
    OV_centreOf(p, params, dx, dy, &cx, &cy);
    int16_t box[4] = {o->x, o->y, o->width, o->height};
    OV_drawCutEllipse(box, dx, dy, params.angleA, params.angleB, look.filled, look.border, look.fill, look.line, cx,
                      cy, params.clockwise, look.lineStyle, look.lineWidth, look.lineEnd, OV_rotationOf(p, params));
    // OV_drawCutEllipse has taken the offset out of box, so the object is left at its loaded
    // position.
    o->x = box[0];
    o->y = box[1];
}

// One visited pair of the midpoint walk.
bool onSpan(int64_t px, int64_t py, int64_t cx, int64_t cy, int64_t u, int64_t v) {
    return (px == cx + u || px == cx - u) && py >= cy - v && py <= cy + v;
}

} // namespace

void OV_rotatePoint(int16_t *x, int16_t *y, double angle, double degreeFactor, int cx, int cy, bool clockwise) {
    const double a = angle * degreeFactor;
    const double s = std::sin(a), c = std::cos(a);
    const float dx = static_cast<float>(*x - cx);
    if (clockwise) {
        const float dy = static_cast<float>(*y - cy);
        *x = toInt16(cx + dx * c - dy * s);
        *y = toInt16(cy + dy * c + dx * s);
    } else {
        // Screen y grows downwards; flipping it makes the same formula turn the other way. Turning
        // (10, 0) by 90 degrees about (0, 0) gives (0, 10) clockwise and (0, -10) here.
        const float dy = static_cast<float>(cy - *y);
        *x = toInt16(cx + dx * c - dy * s);
        *y = toInt16(cy - (dy * c + dx * s));
    }
}

// Angles are read at once, while rotation and centre keep only the repaint's index, resolved later
// by OV_rotationOf and OV_centreOf. When a kind holds twice, the later repaint wins.
void OV_paramsHook(void *context, const RrpRepaint &repaint, int index) {
    auto *params = static_cast<OV_Params *>(context);
    switch (repaint.kind) {
    case kClockwise: params->clockwise = true; break;
    case kAngleA: params->angleA = angleOf(repaint.source); break;
    case kAngleB: params->angleB = angleOf(repaint.source); break;
    case kRotation: params->rotation = index; break;
    case kCentreOffX: params->centreOffX = index; break;
    case kCentreOffY: params->centreOffY = index; break;
    case kCentreAbsX: params->centreAbsX = index; break;
    case kCentreAbsY: params->centreAbsY = index; break;
    default: break;
    }
}

double OV_rotationOf(const MPainter *painter, const OV_Params &params) {
    if (painter == nullptr || painter->repaints == nullptr || params.rotation < 0 ||
        params.rotation >= painter->nRepaints)
        return 0.0;
    const VadInfo &source = painter->repaints[params.rotation].source;
    double rotation = 0.0;
    if (!VI_isText(source) || source.value.text == nullptr ||
        CO_readDouble(RW_getSourcePtr(source.value.text, source.type), &rotation) == 0)
        return 0.0;
    return rotation;
}

void OV_centreOf(const MPainter *painter, const OV_Params &params, int64_t dx, int64_t dy, int *cx, int *cy) {
    MP_getCenter(cx, cy, painter, params.centreAbsX, params.centreAbsY, params.centreOffX, params.centreOffY,
                 static_cast<int>(held16(dx)), static_cast<int>(held16(dy)));
}

void OV_loadXOvalP(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    MP_loadShape(handle, defaults, sizeof(MP_ShapeObject), 0, true, ovalNotify, &index);
}

void OV_loadDefaultOval(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    MP_loadShape(handle, defaults, sizeof(MP_ShapeObject), 0, false, ovalNotify, &index);
}

// Without a painter part there are no conditions that could change, so only a forced draw paints.
void OV_drawObj(VadObject *object, int force) {
    if (object == nullptr) return;
    MPainter *p = painterOf(object);
    if (p != nullptr)
        drawXOval(object, p, force);
    else if (force != 0)
        drawDefaultOval(object);
}

void OV_drawCutEllipse(int16_t *box, int dx, int dy, int angleA, int angleB, int filled, int border,
                       Color fillColour, Color lineColour, int centreX, int centreY, int clockwise, int lineStyle,
                       int lineWidth, int lineEnd, double rotation) {
    if (box == nullptr) return;
    // The span ends up in 1 to 360: A 90 and B 0 give 90, A 0 and B 90 give 270, equal angles give
    // a full turn.
    int span = static_cast<int16_t>(angleA - angleB);
    while (span <= 0) span += 360;
    while (span > 360) span -= 360;
    // One point every 12 degrees, plus the centre and the end point. A span of 90 gives n 7 and
    // count 9; a full turn gives 30 and 32, exactly the size of xs and ys, so a finer step needs
    // larger arrays.
    int n = span / 12;
    int count = n + 2;
    if (n == 0) {
        n = 1;
        count = 3;
    }
    box[0] = static_cast<int16_t>(box[0] - dx);
    box[1] = static_cast<int16_t>(box[1] - dy);
    int16_t xs[32], ys[32];
    const int px = box[0] + (box[2] >> 1), py = box[1] + (box[3] >> 1);
    const double rx = box[2] / 2, ry = box[3] / 2;
    xs[0] = static_cast<int16_t>(px);
    ys[0] = static_cast<int16_t>(py);
    auto at = [&](int i, double degrees) {
        const double t = degrees * kPi / 180;
        xs[i] = toInt16(px + std::cos(t) * rx);
        // Subtracted because screen y grows downwards, so angles run counterclockwise from the
        // right.
        ys[i] = toInt16(py - std::sin(t) * ry);
    };
    for (int k = 1; k <= n; ++k) at(k, angleB + 12.0 * (k - 1));
    // The end is set exactly, since the steps may stop short of it: for a span of 90 the last one
    // lies at 72.
    at(n + 1, angleA);
    if (rotation != 0)
        for (int i = 0; i < count; ++i)
            OV_rotatePoint(&xs[i], &ys[i], rotation, OV_DEGREES, centreX, centreY, clockwise != 0);
    if (filled != 0) G_FillPolygon(xs, ys, static_cast<uint32_t>(count), dx, static_cast<int16_t>(dy), fillColour);
    if (border != 0 && lineWidth >= 1) {
        // Style 4 outlines the slice including the centre point; the others skip point 0 and draw
        // the arc alone.
        if (lineEnd == 4)
            G_DrawPolygon2(xs, ys, static_cast<uint32_t>(count), dx, dy, lineColour, lineStyle, lineWidth);
        else
            G_DrawPolyline2(xs + 1, ys + 1, static_cast<uint32_t>(count - 1), dx, dy, lineColour, lineStyle, lineWidth,
                            lineEnd);
    }
}

// Walks a quarter of the ellipse with the midpoint method, from the top down, and tests at each
// step the two mirrored columns from edge to edge, so inner points hit as well as the outline. An
// object without actions never hits.
int OV_checkMouseCoordinates(const VadObject *object, const int16_t *point) {
    if (object == nullptr || point == nullptr) return 0;
    const MPainter *p = reinterpret_cast<const MP_ShapeObject *>(object)->painter;
    if (p == nullptr || p->nActions == 0 || p->actions == nullptr) return 0;
    const int64_t rx = object->width / 2, ry = object->height / 2;
    const int64_t cx = object->x + rx, cy = object->y + ry;
    const int64_t px = point[0], py = point[1];
    // 64 bits are needed: radii of 16383 already take 2 * a2 * ry far beyond 32 bits.
    const int64_t a2 = rx * rx, b2 = ry * ry;
    int64_t u = 0, v = ry, du = 2 * b2, dv = 2 * a2 * ry;
    int64_t step = b2 - a2 * ry + a2 / 4;  // the decision value
    // The flat part, where u advances every step and v only when the decision value is positive.
    // It ends once the slope terms du and dv meet; a zero radius skips it.
    if (dv >= 1) {
        int64_t used = 0;
        do {
            if (onSpan(px, py, cx, cy, u, v)) return 1;
            if (step > 0) {
                --v;
                dv -= 2 * a2;
                step -= dv;
            }
            ++u;
            step += du + b2;
            used = du;
            du += 2 * b2;
        } while (used < dv);
    }
    if (v >= 0) {
        // Carries the decision value over to the steep part, where v falls every step and u
        // advances only when the value is negative.
        step += ((3 * (a2 - b2)) / 2 - (dv + du)) / 2;
        int64_t next = a2 + 2 * a2 - dv;
        do {
            if (onSpan(px, py, cx, cy, u, v)) return 1;
            --v;
            if (step < 0) {
                ++u;
                du += 2 * b2;
                step += du;
            }
            step += next;
            next += 2 * a2;
        } while (v >= 0);
    }
    return 0;
}

int32_t ovalNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    VadObject *object = OB_Get_Pointer(index);
    if (object == nullptr) return OB_SquareNotify(index, message, wparam, lparam);
    switch (message) {
    // Draw paints regardless; redraw paints only when the repaint pass reports a change.
    case OBM_DRAW: OV_drawObj(object, 1); return index;
    case OBM_REDRAW: OV_drawObj(object, 0); return index;
    case 401: SE_OV_emitOvalShape(object); return index;
    case 402: SE_OV_emitOvalLogic(object); return index;
    default:
        return MP_notify(index, object, painterOf(object), message, wparam, lparam, OV_checkMouseCoordinates);
    }
}
