/*
 * Loads an open line of points without a painter part and draws it segment by segment in the
 * object's line colour; PLN_notify answers both draw messages and leaves the rest to the common
 * square handler.
 */
#include "editor/graphics/polyline.h"

#include "editor/base/main.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/mpainter.h"
#include "editor/graphics/polygon.h"
#include "editor/runtime/teqif.h"

void PLN_loadDefaultPolyline(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    VadObject *object = MP_loadShape(handle, defaults, sizeof(PolylineObject), 0, false, PLN_notify, &index);
    if (object == nullptr) return;
    auto *l = reinterpret_cast<PolylineObject *>(object);
    if (!PG_loadPoints(handle, &l->count, &l->xs, &l->ys)) {
        // Data that ends inside the points sets the error and removes the half-loaded object.
        Pevrix.vad_errno = -1;
        MP_dropObject(index);
    }
}

void PLN_drawObj(VadObject *object) {
    if (object == nullptr) return;
    const auto *l = reinterpret_cast<const PolylineObject *>(object);
    if (l->xs == nullptr || l->ys == nullptr) return;
    // Four points give three lines; none or one gives nothing.
    for (uint16_t i = 1; i < l->count; ++i) G_DrawLine(l->xs[i - 1], l->ys[i - 1], l->xs[i], l->ys[i], object->lineColor);
}

int32_t PLN_notify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    VadObject *object = OB_Get_Pointer(index);
    if (object != nullptr && (message == OBM_DRAW || message == OBM_REDRAW)) {
        PLN_drawObj(object);
        return index;
    }
    return OB_SquareNotify(index, message, wparam, lparam);
}
