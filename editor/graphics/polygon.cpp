/*
 * Keeps polygons and polylines as two 16-bit coordinate arrays and reads, draws, hit-tests,
 * rescales and saves them. Once an object is loaded, polygoneNotify is its entry point: it sends
 * draw messages to PG_drawObj, hands PG_checkMouseCoordinates to the shared painter code and
 * writes the points after the painter body. The stored points stay untouched while repaints
 * stretch or turn the shape; drawing and hit test then work on heap-1 copies, given back by
 * setting the heap position to an earlier mark. Null arrays mean that there are no usable points,
 * whatever the count says.
 */
#include "editor/graphics/polygon.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv_styled.h"
#include "editor/graphics/oval.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/teqif.h"
#include "editor/webeditor/webeditor_vm.h"

namespace {

// Bounds the stack array of hitOf. The number is even, so a full array still splits into whole
// pairs of crossings.
constexpr int kMaxCrossings = 256;

int16_t held16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// The cast relies on the VadObject header being the first member of PolygonObject.
PolygonObject *polygonOf(VadObject *object) { return reinterpret_cast<PolygonObject *>(object); }

// Heap-1 copies of both arrays; false (nothing kept) when heap 1 is full.
bool copyPoints(const int16_t *xs, const int16_t *ys, uint16_t count, int16_t **cx, int16_t **cy) {
    *cx = static_cast<int16_t *>(MU_alloc(size_t{count} * sizeof(int16_t)));
    *cy = static_cast<int16_t *>(MU_alloc(size_t{count} * sizeof(int16_t)));
    // Both callers set the heap position back to their mark on failure too, so a single array that
    // found room goes with it.
    if (*cx == nullptr || *cy == nullptr) return false;
    std::copy(xs, xs + count, *cx);
    std::copy(ys, ys + count, *cy);
    return true;
}

void extremes(const int16_t *v, uint16_t count, int64_t *least, int64_t *most) {
    // Needs a count of 1 or more: for an empty range minmax_element returns the end, which must
    // not be read.
    const auto [lo, hi] = std::minmax_element(v, v + count);
    *least = *lo;
    *most = *hi;
}

// The stretch of one axis when drawing: every coordinate grows in
// proportion to its distance from the smallest, the largest taken at least
// 0, in single precision; two equal points move the second alone. An axis
// whose coordinates are all equal keeps them.
void stretchForDrawing(int16_t *v, uint16_t count, int64_t by) {
    // The general formula would divide by a zero range here. A vertical line with x 50 and 50,
    // widened by 20, becomes 50 and 70.
    if (count == 2 && v[0] == v[1]) {
        v[1] = held16(v[0] + by);
        return;
    }
    int64_t least = 0, most = 0;
    extremes(v, count, &least, &most);
    // With coordinates -30 and -10 the range is thus 30, not 20: widened by 15, -10 grows by 20 *
    // 15 / 30 = 10 and becomes 0.
    most = std::max<int64_t>(most, 0);
    if (most == least) return;
    const float range = static_cast<float>(most - least);
    for (uint16_t i = 0; i < count; ++i) {
        // Coordinates 10, 20 and 30 stretched by 10 have a range of 20 and grow by 0, 5 and 10,
        // which gives 10, 25 and 40. A negative stretch shrinks towards the smallest coordinate in
        // the same way.
        const float grow = static_cast<float>(v[i] - least) * static_cast<float>(by) / range;
        v[i] = held16(v[i] + static_cast<int64_t>(std::trunc(grow)));
    }
}

// The stretch of one axis for the hit test: the integer product divided in
// single precision.
void stretchForHits(int16_t *v, uint16_t count, int64_t by) {
    // Needs no case for two points, because PG_checkMouseCoordinates turns away shapes with fewer
    // than three.
    int64_t least = 0, most = 0;
    extremes(v, count, &least, &most);
    if (most == least) return;
    const float range = static_cast<float>(most - least);
    for (uint16_t i = 0; i < count; ++i) {
        const float grow = static_cast<float>(by * (v[i] - least)) / range;
        v[i] = held16(v[i] + static_cast<int64_t>(std::trunc(grow)));
    }
}

// The shifts of the repaint pass: the box against the loaded one.
struct Shifts {
    int64_t dx = 0, dy = 0, dw = 0, dh = 0;
};

// The painter part holds the reference box. Widening to 64 bits before subtracting keeps the
// differences from overflowing; an object at x 120 whose painter has x 100 gives dx 20.
Shifts shiftsOf(const VadObject *o, const MPainter *p) {
    if (p == nullptr) return {};
    return {int64_t{o->x} - p->x, int64_t{o->y} - p->y, int64_t{o->width} - p->width, int64_t{o->height} - p->height};
}

void paint(const PolygonObject *g, const MP_Look &look, int64_t dx, int64_t dy) {
    const int sx = G_wrap32(dx);
    const auto sy = static_cast<int16_t>(dy);
    // The fill comes first so that the outline lies on top of it. The shifts go to the drawing
    // calls, and the points themselves are not moved.
    if (look.filled) G_FillPolygon(g->xs, g->ys, g->count, sx, sy, look.fill);
    if (!look.border || look.lineWidth < 1) return;
    if (g->shape == PG_SHAPE_POLYLINE)
        G_DrawPolyline2(g->xs, g->ys, g->count, sx, sy, look.line, look.lineStyle, look.lineWidth, look.lineEnd);
    else
        G_DrawPolygon2(g->xs, g->ys, g->count, sx, sy, look.line, look.lineStyle, look.lineWidth);
}

void drawX(PolygonObject *g, int force) {
    VadObject *o = &g->object;
    const MPainter *p = g->painter;
    MP_Look look;
    OV_Params params;
    // The pass has to run before anything else is decided: it fills look and params, and the
    // shifts below compare the box it leaves with the painter's.
    MP_repaintPass(o, g->painter, &look, true, OV_paramsHook, &params);
    if (look.hidden || (force == 0 && !look.draw) || g->xs == nullptr || g->ys == nullptr) return;
    const Shifts s = shiftsOf(o, p);
    const double rotation = OV_rotationOf(p, params);
    // A mere move needs no copies, since paint takes the shift as an argument.
    if (rotation == 0 && s.dw == 0 && s.dh == 0) {
        paint(g, look, s.dx, s.dy);
        return;
    }
    // The object points at the copies for a while, because PG_rotate and paint read the arrays
    // from it. The stored pointers must be back before the heap is reset, or the object would keep
    // pointers into released memory.
    int16_t *const storedX = g->xs, *const storedY = g->ys;
    const uint32_t mark = MU_getMyHeapSize();
    int16_t *xs = nullptr, *ys = nullptr;
    if (copyPoints(storedX, storedY, g->count, &xs, &ys)) {
        g->xs = xs;
        g->ys = ys;
        // Stretching comes before rotating: it works along the page axes, and on points already
        // turned it would distort the shape. If the copies find no room, nothing is drawn.
        if (s.dw != 0) stretchForDrawing(xs, g->count, s.dw);
        if (s.dh != 0) stretchForDrawing(ys, g->count, s.dh);
        if (rotation != 0) {
            int cx = 0, cy = 0;
            OV_centreOf(p, params, s.dx, s.dy, &cx, &cy);
            PG_rotate(rotation, o, cx, cy, params.clockwise);
        }
        paint(g, look, s.dx, s.dy);
    }
    g->xs = storedX;
    g->ys = storedY;
    MU_setHeapPosition(mark);
}

// The crossings of row r by the polygon's edges (the edge from the last
// point to the first one first), moved by dx; at most kMaxCrossings.
int crossingsOf(const int16_t *xs, const int16_t *ys, uint16_t count, int64_t r, int64_t dx, int64_t *out) {
    int n = 0;
    for (uint16_t i = 0, prev = static_cast<uint16_t>(count - 1); i < count; prev = i++) {
        const int64_t yi = ys[i], yp = ys[prev];
        // An edge owns its larger y but not its smaller one. Row 10 therefore meets the edges 0 to
        // 10 and 10 to 20 once in all, not twice, at their shared corner. Level edges never match,
        // so the division below has no zero divisor.
        if (std::min(yi, yp) < r && std::max(yi, yp) >= r) {
            if (n == kMaxCrossings) break;
            // Linear interpolation in 64 bits, truncated: with this point at (0, 0) and the
            // previous at (10, 20), row 5 gives 10 * 5 / 20 = 2, and dx is then added.
            out[n++] = dx + xs[i] + ((int64_t{xs[prev]} - xs[i]) * (r - yi)) / (yp - yi);
        }
    }
    return n;
}

// Even-odd test along one row. The pressed y is moved back by dy to the unshifted points, while
// the crossings come back already shifted by dx. After sorting, crossings 0 and 1, 2 and 3 and so
// on enclose the inside; with crossings 10 and 30, presses at x 10, 20 and 30 all hit.
int hitOf(const int16_t *xs, const int16_t *ys, uint16_t count, const int16_t *point, const Shifts &s) {
    int64_t crossings[kMaxCrossings];
    const int n = crossingsOf(xs, ys, count, int64_t{point[1]} - s.dy, s.dx, crossings);
    // Also keeps an empty point list away from extremes.
    if (n == 0) return 0;
    std::sort(crossings, crossings + n);
    int64_t least = 0, most = 0;
    extremes(xs, count, &least, &most);
    const int64_t left = s.dx + least, right = s.dx + most;
    for (int k = 0; k + 1 < n; k += 2) {
        // The crossings are sorted, so later pairs start no further left and the search can end.
        if (crossings[k] >= right) return 0;
        if (crossings[k + 1] <= left) continue;
        const int64_t from = std::max(crossings[k], left), to = std::min(crossings[k + 1], right);
        if (point[0] >= from && point[0] <= to) return 1;
    }
    return 0;
}

// Coordinates times a factor, truncated and held within 16 bits; a factor
// that is no finite number leaves the axis.
void scaleAxis(int16_t *v, uint16_t count, double factor) {
    // An infinite or undefined product must not reach the cast to 16 bits. The scaling is about
    // page coordinate 0, not about the box: factor 1.5 turns 100 into 150.
    if (!std::isfinite(factor)) return;
    for (uint16_t i = 0; i < count; ++i)
        v[i] = static_cast<int16_t>(std::clamp(std::trunc(v[i] * factor), -32768.0, 32767.0));
}

void savePoints(intptr_t handle, const PolygonObject *g) {
    const int count = g->xs != nullptr && g->ys != nullptr ? g->count : 0;
    std::vector<int16_t> points(2 * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The points are written as x, y pairs, the form in which PG_loadPoints reads them.
        points[2 * i] = g->xs[i];
        points[2 * i + 1] = g->ys[i];
    }
    CODESYSTEQWRITER_savePolygonPainter(static_cast<int>(handle), count, points.data());
}

} // namespace

bool PG_loadPoints(int handle, uint16_t *count, int16_t **xs, int16_t **ys) {
    *xs = *ys = nullptr;
    // A changed vadEndOfData after the read tells that the data ended inside the count, which is
    // then not stored.
    const uint32_t ends = vadEndOfData;
    const int32_t read = EditorVersion < 105 ? ReadJavaInt(handle) : readMultibyteInt(handle);
    if (vadEndOfData != ends) return false;
    *count = static_cast<uint16_t>(read);
    // An empty list is a success with both arrays null.
    if (*count == 0) return true;
    int16_t *x = static_cast<int16_t *>(MU_alloc(size_t{*count} * sizeof(int16_t)));
    int16_t *y = static_cast<int16_t *>(MU_alloc(size_t{*count} * sizeof(int16_t)));
    for (uint16_t i = 0; i < *count; ++i) {
        int16_t px = 0, py = 0;
        // Points that find no room are still read past.
        if (readPair(handle, &px, &py) == 0) return false;
        OB_setOffsets(&px, &py);
        if (x != nullptr && y != nullptr) {
            x[i] = px;
            y[i] = py;
        }
    }
    // Either both arrays are handed out or neither. The count keeps its value even then, so users
    // have to test the pointers and not the count.
    if (x != nullptr && y != nullptr) {
        *xs = x;
        *ys = y;
    }
    return true;
}

void PG_loadPolygonePainter(int handle, VadDefaults *defaults, int withPainter, uint16_t shape) {
    int16_t index = -1;
    VadObject *object =
        MP_loadShape(handle, defaults, sizeof(PolygonObject), 0, withPainter != 0, polygoneNotify, &index);
    if (object == nullptr) return;
    PolygonObject *g = polygonOf(object);
    // The shape follows the painter part that was really loaded, not the argument alone.
    g->shape = g->painter != nullptr ? shape : 0;
    // The points come after what MP_loadShape reads. When they are cut short, the object already
    // in the table is dropped again and the error is set.
    if (!PG_loadPoints(handle, &g->count, &g->xs, &g->ys)) {
        Pevrix.vad_errno = -1;
        MP_dropObject(index);
    }
}

void PG_loadXPolygoneP(int handle, VadDefaults *defaults) {
    PG_loadPolygonePainter(handle, defaults, 1, PG_SHAPE_POLYGON);
}
void PG_loadXPolylineP(int handle, VadDefaults *defaults) {
    PG_loadPolygonePainter(handle, defaults, 1, PG_SHAPE_POLYLINE);
}
void PG_loadDefaultPolygone(int handle, VadDefaults *defaults) { PG_loadPolygonePainter(handle, defaults, 0, 0); }

void PG_drawObjDefaultPolygonP(VadObject *object) {
    if (object == nullptr) return;
    const PolygonObject *g = polygonOf(object);
    if (g->xs == nullptr || g->ys == nullptr) return;
    // Without a painter part, flags and colours come straight from the header, and there are no
    // shifts.
    if ((object->flags & OB_FLAG_FILLED) != 0) G_FillPolygon(g->xs, g->ys, g->count, 0, 0, object->fillColor);
    if ((object->flags & OB_FLAG_BORDER) != 0) G_DrawPolygon(g->xs, g->ys, g->count, 0, 0, object->lineColor);
}

void PG_drawObj(VadObject *object, int force) {
    if (object == nullptr) return;
    PolygonObject *g = polygonOf(object);
    if (g->painter != nullptr)
        drawX(g, force);
    else if (force != 0)
        PG_drawObjDefaultPolygonP(object);
}

void PG_rotate(double angle, VadObject *object, int cx, int cy, bool clockwise) {
    if (object == nullptr) return;
    PolygonObject *g = polygonOf(object);
    if (g->xs == nullptr || g->ys == nullptr) return;
    // Turns whichever arrays the object holds at the moment. Each call truncates to whole
    // coordinates, so repeated turns of the same arrays would add up rounding losses.
    for (uint16_t i = 0; i < g->count; ++i)
        OV_rotatePoint(&g->xs[i], &g->ys[i], angle, OV_POLYGON_DEGREES, cx, cy, clockwise);
}

int PG_checkMouseCoordinates(const VadObject *object, const int16_t *point) {
    if (object == nullptr || point == nullptr) return 0;
    const auto *g = reinterpret_cast<const PolygonObject *>(object);
    const MPainter *p = g->painter;
    if (g->count < 3 || g->xs == nullptr || g->ys == nullptr || p == nullptr || p->nActions == 0 ||
        p->actions == nullptr)
        return 0;
    const Shifts s = shiftsOf(object, p);
    if (s.dw == 0 && s.dh == 0) return hitOf(g->xs, g->ys, g->count, point, s);
    const uint32_t mark = MU_getMyHeapSize();
    int16_t *xs = nullptr, *ys = nullptr;
    int hit = 0;
    // When heap 1 has no room for the copies, the press counts as a miss.
    if (copyPoints(g->xs, g->ys, g->count, &xs, &ys)) {
        if (s.dw != 0) stretchForHits(xs, g->count, s.dw);
        if (s.dh != 0) stretchForHits(ys, g->count, s.dh);
        hit = hitOf(xs, ys, g->count, point, s);
    }
    MU_setHeapPosition(mark);
    return hit;
}

int PG_saveType(const VadObject *object) {
    if (object == nullptr) return PG_SHAPE_POLYGON;
    return reinterpret_cast<const PolygonObject *>(object)->shape == PG_SHAPE_POLYLINE ? PG_SHAPE_POLYLINE
                                                                                         : PG_SHAPE_POLYGON;
}

bool PG_followBox(VadObject *object, int16_t x0, int16_t y0, int16_t w0, int16_t h0) {
    // The notify function identifies the kind; only with this one is the cast to PolygonObject
    // valid.
    if (object == nullptr || object->notify != polygoneNotify) return false;
    PolygonObject *g = polygonOf(object);
    if (g->xs == nullptr || g->ys == nullptr) return true;
    // A box of no size gives no scale: its points only move.
    const auto follow = [](int16_t v, int16_t from, int16_t size, int16_t to, int16_t toSize) {
        // The object must already have its new box. A point at 30 in an old box from 10 with size
        // 40, moved to 100 with size 80, has scale 2 and lands at 100 + 20 * 2 = 140.
        const double scale = size > 0 ? static_cast<double>(toSize) / size : 1.0;
        const double moved = to + std::trunc((v - from) * scale);
        return static_cast<int16_t>(std::clamp(moved, -32768.0, 32767.0));
    };
    for (uint16_t i = 0; i < g->count; ++i) {
        g->xs[i] = follow(g->xs[i], x0, w0, object->x, object->width);
        g->ys[i] = follow(g->ys[i], y0, h0, object->y, object->height);
    }
    return true;
}

int32_t polygoneNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    VadObject *object = OB_Get_Pointer(index);
    if (object == nullptr) return OB_SquareNotify(index, message, wparam, lparam);
    PolygonObject *g = polygonOf(object);
    switch (message) {
    case OBM_DRAW: PG_drawObj(object, 1); return index;
    case OBM_REDRAW: PG_drawObj(object, 0); return index;
    case OBM_RESIZED: {
        if (g->painter != nullptr) MP_saveGeometry(object, g->painter);
        // lparam points to two doubles, the x factor and then the y factor; null leaves the points
        // as they are.
        const auto *factors = reinterpret_cast<const double *>(lparam);
        if (factors != nullptr && g->xs != nullptr && g->ys != nullptr && g->count != 0) {
            scaleAxis(g->xs, g->count, factors[0]);
            scaleAxis(g->ys, g->count, factors[1]);
        }
        return index;
    }
    // wparam is the handle written to. The painter body goes first and the points second, the
    // order in which PG_loadPolygonePainter reads them.
    case 236:
        MP_saveMPainter(wparam, object);
        savePoints(wparam, g);
        return 0;
    case 401: SE_PG_emitPolygonShape(object); return index;
    case 402: SE_PG_emitPolygonLogic(object); return index;
    default: return MP_notify(index, object, g->painter, message, wparam, lparam, PG_checkMouseCoordinates);
    }
}
