/*
 * Draws linear colour ramps and a boxed static text as page objects. Each loader creates a record
 * and installs one of the notify functions, which from then on receives the object's messages.
 * Both drawing directions meet in drawRamp, which fills one-pixel strips with colours from rampAt.
 * A ramp with a painter first evaluates its repaints and folds their results into a condition
 * word. An unforced redraw paints only when that word differs from the one stored by the previous
 * pass.
 */
#include "editor/graphics/degrade.h"

#include "common/services.h"
#include "editor/graphics/eventp.h"
#include "editor/graphics/font.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv2.h"
#include "editor/graphics/graphdrv_styled.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/rrplist.h"
#include "editor/runtime/teqif.h"


namespace {

constexpr uint16_t kHide = 2, kHide2 = 51, kHorizontal = 22, kLineColour = 38, kFillColour = 39, kBorder = 40,
                   kFilled = 41;
constexpr int kShifted = 15;
constexpr uint8_t kCyclicActions = 0x40;
constexpr int kStringSource = 3;


// One component of the ramp at step i: start + i * step, truncated and
// held to a byte (both ends are bytes, so the value never leaves 0..255).
Color rampAt(Color start, Color end, int i, int n) {
    // Each 8-bit channel is interpolated on its own and put back at its shift. With start 0, end
    // 255 and n 4 the step is 63.75, so strips 0 to 3 get 0, 63, 127 and 191; the end value itself
    // is not reached. n must not be 0, which drawRamp ensures because its loop does not run then.
    Color out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double a = static_cast<double>((start >> shift) & 0xFFu);
        const double b = static_cast<double>((end >> shift) & 0xFFu);
        const double step = (b - a) / n;
        const double value = a + i * step;
        const auto byte = static_cast<Color>(static_cast<uint32_t>(value < 0 ? 0 : value) & 0xFFu);
        out |= byte << shift;
    }
    return out;
}

void drawRamp(const VadObject *object, Color start, Color end, bool columns) {
    if (object == nullptr) return;
    const int n = columns ? object->width : object->height;
    for (int i = 0; i < n; ++i) {
        const Color c = rampAt(start, end, i, n);
        if (columns)
            G_FillRect(object->x + i, object->y, 1, object->height, c);
        else
            G_FillRect(object->x, object->y + i, object->width, 1, c);
    }
}

// The cast relies on the VadObject being the first member of the record T; a null from
// OB_Get_Pointer stays null and the callers test for it.
template <typename T> T *recordOf(int16_t index) { return reinterpret_cast<T *>(OB_Get_Pointer(index)); }

// The ramp with its repaints: draws only when forced or when a condition
// changed; offsets move the box without forcing.
void drawWithRepaints(MP_ShapeObject *d, int force) {
    VadObject *object = &d->object;
    MPainter &p = *d->painter;
    // The box starts from the painter's stored geometry, not from the object's, which this
    // function overwrites below. Starting from the object would add the offsets again at each
    // redraw.
    int16_t box[4] = {p.x, p.y, p.width, p.height};
    Color fill = object->fillColor, line = object->lineColor;
    bool filled = (object->flags & OB_FLAG_FILLED) != 0, border = (object->flags & OB_FLAG_BORDER) != 0;
    bool horizontal = false;
    uint16_t word = 0;
    for (int i = 0; i < p.nRepaints && p.repaints != nullptr; ++i) {
        const RrpRepaint &r = p.repaints[i];
        const bool holds = CO_evaluateLogicCondition(&r.condition) != 0;
        word = MP_markCondition(word, i, holds);
        // Hiding ends the pass at once, before the object's box is updated. The word built so far
        // is stored, so a later visible pass is compared with the hidden state.
        if (holds && (r.kind == kHide || r.kind == kHide2)) {
            p.condWord = word;
            return;
        }
        word = MP_shiftCondition(word, i, kShifted);
        // Border and fill repaints work both ways: a failing condition switches the feature off
        // even if the object's own flag had it on. Since the list is walked in order, the last
        // repaint of a kind decides.
        if (!holds) {
            if (r.kind == kBorder) border = false;
            if (r.kind == kFilled) filled = false;
            continue;
        }
        switch (r.kind) {
        case kHorizontal: horizontal = true; break;
        case kLineColour: line = getColorInfo(&r.source); break;
        case kFillColour: fill = getColorInfo(&r.source); break;
        case kBorder: border = true; break;
        case kFilled: filled = true; break;
        default:
            if (r.kind >= RR_KIND_OFFSET_X && r.kind <= RR_KIND_OFFSET_HEIGHT) RR_addOffset(&r, box);
            break;
        }
    }
    object->x = box[0];
    object->y = box[1];
    object->width = box[2];
    object->height = box[3];
    // The box is already updated here, so a moved offset alone changes the geometry without
    // painting; the new place shows at the next forced draw or condition change.
    if (force == 0 && word == p.condWord) return;
    p.condWord = word;
    if (filled) G_FillRect(object->x, object->y, object->width, object->height, fill);
    drawRamp(object, fill, line, horizontal);
    if (border) G_DrawRect2(object->x, object->y, object->width, object->height, line, object->lineStyle,
                            object->lineWidth);
}

// Without a painter there are no conditions that could change, so the plain ramp is painted only
// when forced.
void DV_drawObj(MP_ShapeObject *d, int force) {
    if (d->painter != nullptr)
        drawWithRepaints(d, force);
    else if (force != 0)
        draw_vertical_gradient(&d->object, d->object.fillColor, d->object.lineColor);
}

void TX_drawObj(const DefaultText *t) {
    const VadObject &o = t->object;
    if ((o.flags & OB_FLAG_FILLED) != 0) G_FillRect(o.x, o.y, o.width, o.height, o.fillColor);
    if ((o.flags & OB_FLAG_BORDER) != 0) G_DrawRect(o.x, o.y, o.width, o.height, o.lineColor);
    G_SetFont(o.font);
    // The text keeps 2 pixels from each edge, hence 4 less in width and height: a 100 by 20 box
    // leaves 96 by 16.
    G_DrawText(t->text != nullptr ? t->text : "", o.x + 2, o.y + 2, o.width - 4, o.height - 4, 8, o.lineColor);
}

} // namespace

void draw_vertical_gradient(const VadObject *object, Color start, Color end) { drawRamp(object, start, end, false); }

void draw_horizontal_gradient(const VadObject *object, Color start, Color end) { drawRamp(object, start, end, true); }

void loadDegradeH(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    MP_loadShape(handle, defaults, sizeof(VadObject), 0, false, degradeHNotify, &index);
}

void loadDegradeV(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    MP_loadShape(handle, defaults, sizeof(MP_ShapeObject), 0, false, degradeVNotify, &index);
}

// The body is read at any version of the page.
void loadXDegradeV(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    MP_loadShape(handle, defaults, sizeof(MP_ShapeObject), 0, true, degradeVNotify, &index);
}

void TX_loadDefaultText(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    auto *t = reinterpret_cast<DefaultText *>(OB_LoadObj(sizeof(DefaultText), &index));
    if (t == nullptr) return;
    if (defaults != nullptr) copyProperies(&t->object, defaults);
    ReadUTF_Alloc(handle, &t->text, kStringSource);
    t->width = static_cast<int16_t>(ReadJavaInt(handle));
    VAD_adjustDim(&t->width, 1);
    t->height = static_cast<int16_t>(ReadJavaInt(handle));
    VAD_adjustDim(&t->height, 2);
    if (t->text == nullptr) { // heap 1 is full: an object without its text is no object
        MP_dropObject(index);
        return;
    }
    // The handler is installed only after the text is known to exist, so textNotify is never
    // attached to a dropped object.
    t->object.notify = textNotify;
}

int32_t degradeHNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    VadObject *object = OB_Get_Pointer(index);
    if (object == nullptr) return OB_SquareNotify(index, message, wparam, lparam);
    switch (message) {
    case OBM_DRAW: draw_horizontal_gradient(object, object->fillColor, object->lineColor); return index;
    // The plain horizontal ramp depends on no condition, so a redraw is acknowledged without
    // painting.
    case OBM_REDRAW: return index;
    default: return OB_SquareNotify(index, message, wparam, lparam);
    }
}

int32_t degradeVNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    auto *d = recordOf<MP_ShapeObject>(index);
    if (d == nullptr) return OB_SquareNotify(index, message, wparam, lparam);
    switch (message) {
    case OBM_DRAW: DV_drawObj(d, 1); return index;
    case OBM_REDRAW: DV_drawObj(d, 0); return index;
    case OBM_PAGE_SHOWN:
        if ((d->object.flags & kCyclicActions) != 0) eventExecuteActionFor(&d->object, d->painter, EV_TRIGGER_CYCLIC);
        return index;
    case OBM_RESIZED:
        // The painter's geometry must follow a resize, because drawWithRepaints rebuilds the
        // object's box from it and would otherwise return to the old size.
        if (d->painter != nullptr) MP_saveGeometry(&d->object, d->painter);
        return index;
    default: return OB_SquareNotify(index, message, wparam, lparam);
    }
}

int32_t textNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    auto *t = recordOf<DefaultText>(index);
    if (t == nullptr) return OB_SquareNotify(index, message, wparam, lparam);
    switch (message) {
    case OBM_DRAW: TX_drawObj(t); return index;
    case OBM_REDRAW: return index;
    default: return OB_SquareNotify(index, message, wparam, lparam);
    }
}
