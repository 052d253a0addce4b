/*
 * Loads, draws, rescales and saves a straight line that spans its box. LN_loadDefaultLine reads
 * the box with its painter body, then one start point, and works out both end points from them;
 * LN_notify sends draw, resize and save messages to the functions here and hands the others on.
 * The end points are stored for the box saved in the painter, so drawing shifts them by as much as
 * the repaints have moved or stretched the object. Saved box and end points must therefore change
 * together.
 */
#include "editor/graphics/line.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "editor/base/main.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv_styled.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/teqif.h"
#include "editor/webeditor/webeditor_vm.h"

namespace {

int16_t held16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

LinePainter *lineOf(VadObject *object) { return reinterpret_cast<LinePainter *>(object); }

// The start point of the element; false when the page ends inside it.
bool readStart(int handle, int16_t *x, int16_t *y) {
    if (EditorVersion > 104) return readPair(handle, x, y) != 0;
    // A read past the end shows up as a change in this value, so it is noted before the two reads
    // and compared after them.
    const uint32_t ends = vadEndOfData;
    int32_t sx = ReadJavaInt(handle);
    int32_t sy = ReadJavaInt(handle);
    if (vadEndOfData != ends) return false;
    VAD_adjustIntDim(&sx, 1);
    VAD_adjustIntDim(&sy, 2);
    *x = held16(sx);
    *y = held16(sy);
    return true;
}

// A one-pixel box stays one pixel after stretching.
void keepOnePixel(int16_t *size, int axis) {
    // With a factor of 2.5 a one-pixel side has become 2, which equals the truncated factor, and
    // goes back to 1. The finite and range tests keep the cast to int defined.
    const float factor = VAD_getFactor(axis);
    if (std::isfinite(factor) && std::fabs(factor) < 32768.0f && *size == static_cast<int>(factor)) *size = 1;
}

// Both ends of an axis from the box edge and the start point on it.
void ends(int16_t boxAt, int16_t size, int16_t start, int16_t *from, int16_t *to) {
    // Box edge 10 and size 50 give 10 to 60 for a start of 10; any other start counts as the far
    // edge and gives 60 to 10.
    const int16_t far = held16(int64_t{boxAt} + size);
    *from = boxAt == start ? boxAt : far;
    *to = boxAt == start ? far : boxAt;
}

// A diagonal line loses its end's last pixel toward the start.
void pullEnd(LinePainter *l) {
    // Start (10,20) with end (60,50) becomes end (59,49). Horizontal and vertical lines keep their
    // full length.
    if (l->startX == l->endX || l->startY == l->endY) return;
    auto step = [](int16_t *v, int by) { *v = held16(int64_t{*v} + by); };
    if (l->startX < l->endX) {
        if (l->startY < l->endY) step(&l->endX, -1), step(&l->endY, -1);
        if (l->endY < l->startY) step(&l->endX, -1), step(&l->endY, 1);
    }
    if (l->endX < l->startX) {
        if (l->startY < l->endY) step(&l->endX, 1), step(&l->endY, -1);
        if (l->endY < l->startY) step(&l->endX, 1), step(&l->endY, 1);
    }
}

// A coordinate times a factor, truncated toward zero and held within
// 16 bits; a factor that is no number leaves it.
int16_t scaled(int16_t v, double factor) {
    if (!std::isfinite(factor)) return v;
    const double product = std::trunc(v * factor);
    return static_cast<int16_t>(std::clamp(product, -32768.0, 32767.0));
}

void resized(LinePainter *l, const double *factors) {
    // The new box becomes the base LN_drawObj measures from, so the end points must be scaled in
    // the same step: factors[0] is horizontal, factors[1] vertical. Null factors save the box
    // only.
    MP_saveGeometry(&l->object, &l->painter);
    if (factors == nullptr) return;
    l->startX = scaled(l->startX, factors[0]);
    l->endX = scaled(l->endX, factors[0]);
    l->startY = scaled(l->startY, factors[1]);
    l->endY = scaled(l->endY, factors[1]);
}

} // namespace

void LN_loadDefaultLine(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    // Below version 100 no painter body is read; the inline painter then only gets the geometry.
    VadObject *object = MP_loadShape(handle, defaults, sizeof(LinePainter), offsetof(LinePainter, painter),
                                     EditorVersion >= 100, LN_notify, &index);
    if (object == nullptr) return;
    LinePainter *l = lineOf(object);
    int16_t sx = 0, sy = 0;
    if (!readStart(handle, &sx, &sy)) {
        Pevrix.vad_errno = -1;
        MP_dropObject(index);
        return;
    }
    // The sizes are settled first because ends adds them to the box edge, and the start point is
    // offset before ends tests it for equality with that edge.
    keepOnePixel(&object->width, 1);
    keepOnePixel(&object->height, 2);
    OB_setOffsets(&sx, &sy);
    ends(object->x, object->width, sx, &l->startX, &l->endX);
    ends(object->y, object->height, sy, &l->startY, &l->endY);
    if (EditorVersion > 100) pullEnd(l);
}

void LN_drawObj(VadObject *object, int force) {
    if (object == nullptr) return;
    LinePainter *l = lineOf(object);
    MP_Look look;
    MP_repaintPass(object, &l->painter, &look, true, nullptr, nullptr);
    if (look.hidden || (force == 0 && !look.draw)) return;
    const MPainter &p = l->painter;
    const int64_t dx = int64_t{object->x} - p.x, dy = int64_t{object->y} - p.y;
    const int64_t dw = int64_t{object->width} - p.width, dh = int64_t{object->height} - p.height;
    if (look.filled) G_FillRect(object->x, object->y, object->width, object->height, look.fill);
    // The fill is already drawn by now, but without a line the frame below is left out too.
    if (look.lineStyle == G_STYLE_NONE || look.lineWidth < 1) return;
    int64_t sx = l->startX + dx, sy = l->startY + dy, ex = l->endX + dx + dw, ey = l->endY + dy;
    // Added height goes to the lower end: start 50, end 20 and 10 more pixels give start 60, end
    // 20.
    if (ey < sy)
        sy += dh;
    else
        ey += dh;
    G_DrawLine2(G_wrap32(sx), G_wrap32(sy), G_wrap32(ex), G_wrap32(ey), look.line, look.lineStyle, look.lineWidth,
                look.lineEnd);
    if (look.border) G_DrawRect(object->x, object->y, object->width, object->height, look.line);
}

// The direction of the end points picks the corner: box x 10, width 50, with start 60 and end 11,
// writes 60.
void LN_writeStartPair(const VadObject *object) {
    if (object == nullptr) return;
    const auto *l = reinterpret_cast<const LinePainter *>(object);
    const int x = l->startX <= l->endX ? object->x : object->x + object->width;
    const int y = l->startY <= l->endY ? object->y : object->y + object->height;
    writePair(x, y);
}

int32_t LN_notify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    VadObject *object = OB_Get_Pointer(index);
    if (object == nullptr) return OB_SquareNotify(index, message, wparam, lparam);
    LinePainter *l = lineOf(object);
    switch (message) {
    case OBM_DRAW: LN_drawObj(object, 1); return index;
    case OBM_REDRAW: LN_drawObj(object, 0); return index;
    case OBM_RESIZED: resized(l, reinterpret_cast<const double *>(lparam)); return index;
    case 236:
        // The loader reads the start point right after the painter body, so the two must be
        // written in this order.
        MP_saveMPainter(wparam, object);
        LN_writeStartPair(object);
        return 0;
    case 401: SE_LN_emitLineShape(object); return index;
    case 402: SE_LN_emitLineLogic(object); return index;
    // Lines never take the pointer.
    case OBM_PRESS:
    case OBM_RELEASE:
    case OBM_SELECTABLE:
    case 235: return OB_SquareNotify(index, message, wparam, lparam);
    default: return MP_notify(index, object, &l->painter, message, wparam, lparam, nullptr);
    }
}
