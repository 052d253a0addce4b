/*
 * Loads rectangles from a page or makes them at run time, and draws them as their repaints demand.
 * Both kinds share rectangleNotify, which leads draw messages to RC_drawObj and most others to the
 * shared painter code. Drawing first runs the repaint pass, then settles the box, then fills and
 * frames it.
 */
#include "editor/graphics/rectangle.h"

#include <algorithm>

#include "editor/base/main.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv_styled.h"
#include "editor/graphics/mpainter.h"
#include "editor/runtime/teqif.h"
#include "editor/webeditor/webeditor_vm.h"

namespace {

constexpr uint16_t kRounded = 45;

MP_ShapeObject *shapeOf(VadObject *object) { return reinterpret_cast<MP_ShapeObject *>(object); }

// Only ever sets the flag, so the caller has to start each pass with false.
void roundedHook(void *context, const RrpRepaint &repaint, int) {
    if (repaint.kind == kRounded) *static_cast<bool *>(context) = true;
}

} // namespace

void RC_loadDefaultRectangle(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    MP_loadShape(handle, defaults, sizeof(MP_ShapeObject), 0, EditorVersion >= 100, rectangleNotify, &index);
}

VadObject *RC_createRectangle(const int16_t *box, Color fillColor, Color lineColor) {
    if (box == nullptr) return nullptr;
    int16_t index = -1;
    VadObject *object = OB_LoadObj(sizeof(MP_ShapeObject), &index);
    // A record past the table's capacity is never reached: not an object.
    if (object == nullptr || index >= OB_MAX_OBJECTS) return nullptr;
    int16_t x = box[0], y = box[1];
    OB_setOffsets(&x, &y);
    object->x = x;
    object->y = y;
    object->width = box[2];
    object->height = box[3];
    object->plcId = 0;
    object->lineStyle = 0;
    object->lineWidth = 1;
    object->flags = OB_FLAG_FILLED | OB_FLAG_BORDER;
    object->groupIndex = -1;
    object->fillColor = fillColor;
    object->lineColor = lineColor;
    // No loader runs for this object, so the notify function is set here by hand.
    object->notify = rectangleNotify;
    return object;
}

void RC_drawObj(VadObject *object, int force) {
    if (object == nullptr) return;
    MP_Look look;
    bool rounded = false;
    MP_repaintPass(object, shapeOf(object)->painter, &look, true, roundedHook, &rounded);
    if (look.hidden || object->width == 0 || object->height == 0) return;
    // Turned before the force test, so the box is put right even when nothing is drawn; the code
    // below can count on a positive width and height.
    MP_turnBox(object);
    if (force == 0 && !look.draw) return;
    const int x = object->x, y = object->y, w = object->width, h = object->height;
    // The inset of a fill under the frame: a width from a repaint may be
    // anything, the frame is at most 255 wide.
    const int lw = std::clamp(look.lineWidth, 0, 255);
    const bool frame = look.border && look.lineWidth >= 1;
    if (rounded) {
        // The corner radius is a quarter of the shorter side: 10 for a box of 40 by 100.
        const int r = std::min(w, h) >> 2;
        if (look.filled) {
            if (look.innerFill)
                G_FillRoundRect(x + lw, y + lw, w - 2 * lw, h - 2 * lw, r, look.fill);
            else
                G_FillRoundRect(x, y, w, h, r, look.fill);
        }
        if (frame) G_DrawRoundRect2(x, y, w, h, r, look.line, look.lineStyle, look.lineWidth);
        return;
    }
    if (look.filled) {
        // A fill under a solid frame leaves out the frame's area: 100 by 50 with line width 3 is
        // filled as 94 by 44, starting 3 further in. The size tests keep this case from giving a
        // negative width or height.
        const bool underSolidFrame = look.border && look.lineStyle == 0 && w >= 2 * lw && h >= 2 * lw;
        if (look.innerFill || underSolidFrame)
            G_FillRect(x + lw, y + lw, w - 2 * lw, h - 2 * lw, look.fill);
        else
            G_FillRect(x, y, w, h, look.fill);
    }
    if (frame) G_DrawRect2(x, y, w, h, look.line, look.lineStyle, look.lineWidth);
}

int32_t rectangleNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    VadObject *object = OB_Get_Pointer(index);
    if (object == nullptr) return OB_SquareNotify(index, message, wparam, lparam);
    switch (message) {
    case OBM_DRAW: RC_drawObj(object, 1); return index;
    case OBM_REDRAW: RC_drawObj(object, 0); return index;
    case 401: SE_RC_emitRectangleShape(object); return index;
    case 402: SE_RC_emitRectangleLogic(object); return index;
    default: return MP_notify(index, object, shapeOf(object)->painter, message, wparam, lparam, nullptr);
    }
}
