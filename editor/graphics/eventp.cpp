/*
 * Runs a painter's actions when page messages arrive. eventNotify maps each message to a trigger
 * and passes it to eventExecuteActionFor, which other painters call too. That function checks that
 * actions may run at all and leaves the walk over the list to MP_walkActions.
 */
#include "editor/graphics/eventp.h"

#include "editor/runtime/actions.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/startpage.h"
#include "editor/runtime/teqif.h"
#include "editor/webeditor/webeditor_vm.h"

namespace {

// The object must stay the first member, because eventOf casts the VadObject pointer of the object
// table to this record.
struct EventPainter {
    VadObject object;
    MPainter painter;
};

constexpr int32_t kClassCode = 107;

EventPainter *eventOf(int16_t index) { return reinterpret_cast<EventPainter *>(OB_Get_Pointer(index)); }

} // namespace

int eventExecuteActionFor(VadObject *object, MPainter *painter, int trigger) {
    if (painter == nullptr || painter->actions == nullptr || painter->nActions == 0) return 0;
    // The list is tested for null and emptiness above, since AC_isDisabled is handed the painter's
    // actions here. A blocked run returns 0, the same answer as a run without actions.
    if (PPO_isReady() == 0 || AC_isDisabled(object, painter->actions, painter->nActions) != 0) return 0;
    static constexpr MP_WalkRules kEvent{"eventExecuteActionFor", AC_executeActionEventP, false};
    return MP_walkActions(object, painter, trigger, kEvent);
}

void loadEvent(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    auto *event = reinterpret_cast<EventPainter *>(OB_LoadObj(sizeof(EventPainter), &index));
    // The handler is set only after the body has loaded; on failure the function leaves without
    // touching the record again.
    if (event == nullptr || MP_loadObjectBody(handle, defaults, &event->object, &event->painter, index) == 0) return;
    event->object.notify = eventNotify;
}

int32_t eventNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    EventPainter *event = eventOf(index);
    if (event == nullptr) return OB_SquareNotify(index, message, wparam, lparam);
    VadObject *object = &event->object;
    MPainter *painter = &event->painter;
    switch (message) {
    // Nothing is painted: a draw, a redraw and message 238 all run the page trigger's actions.
    case OBM_DRAW:
    case OBM_REDRAW:
    case 238: eventExecuteActionFor(object, painter, EV_TRIGGER_PAGE); return index;
    case OBM_PAGE_SHOWN: eventExecuteActionFor(object, painter, EV_TRIGGER_CYCLIC); return index;
    case OBM_PAGE_LEFT: eventExecuteActionFor(object, painter, EV_TRIGGER_LEFT); return index;
    case OBM_CLASS_CODE: return kClassCode;
    case OBM_RESIZED:
        painter->x = object->x;
        painter->y = object->y;
        painter->width = object->width;
        painter->height = object->height;
        return index;
    case 235: return VM_updateCacheLists(painter, 1, 0);
    case 236: return MP_saveMPainter(wparam, object);
    case 242: MP_publishInstanceVariables(index, object, painter); return 0;
    case 401: SE_EV_emitEventPShape(object); return index;
    case 402: SE_EV_emitEventPLogic(object); return index;
    case 403: SE_EV_emitEventP_ITQ_Logic(object); return index;
    default: return OB_SquareNotify(index, message, wparam, lparam);
    }
}
