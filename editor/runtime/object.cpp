/*
 * Keeps the objects of the page in one table and carries messages, focus and dialog placement for
 * them. The first nLVP slots outlast a page change, the page's own objects follow, and the last
 * frgndElements slots belong to the foreground page. An index is the object's name everywhere, so
 * it must match its slot; OB_SendMessage looks up the slot and calls the object's notify function,
 * whose answer decides whether it can be selected, takes a key or has a place in the tab order.
 * Making the foreground modal narrows focus and selection to its slots.
 */
#include "editor/runtime/object.h"

#include "common/services.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/graphics/graphdrv.h"
#include "editor/runtime/container.h"
#include "editor/runtime/teqif.h"
#include "editor/runtime/viewmanager.h"

#include <algorithm>
#include <cmath>

VadObject *Objects[OB_MAX_OBJECTS];
// The number of slots in use, counting empty ones in the middle; also the index that the next new
// object gets.
int16_t LastObject;
int16_t nLVP;
int16_t ActualFocus = -1;
int16_t ActualModal = -1;
// The object whose notify function is being called, -1 outside of a message.
int16_t CurrentObject = -1;
// Where heap 1 stood before the latest OB_LoadObj, so that the memory of a last object can be
// taken back; 0 means there is no mark.
uint32_t HeapSizeBeforeLoad;
uint32_t ovrObjCnt;
uint32_t isModalForeground;
int16_t bckgndElements;
int16_t frgndElements;

namespace {

// The focus when the foreground page became modal.
int16_t g_focusBeforeModal = -1;

bool entered(int index) { return index >= 0 && index < OB_MAX_OBJECTS && Objects[index] != nullptr; }

} // namespace

// --- Creating and removing objects -------------------------------------------------

VadObject *OB_LoadObj(uint32_t size, int16_t *index) {
    HeapSizeBeforeLoad = MU_getMyHeapSize();
    // Callers may ask for a larger record of their own type that begins with a VadObject; a
    // smaller size is raised so that the common fields always fit.
    if (size < sizeof(VadObject)) size = sizeof(VadObject);
    auto *object = static_cast<VadObject *>(MU_allocRecord(size));
    if (object == nullptr) {
        err_append_int(0, "OB_LoadObj(), out of memory in heap1!\n size: %u\n", static_cast<int>(size));
        if (index != nullptr) *index = LastObject;
        return nullptr;
    }
    const int16_t at = LastObject;
    if (at < OB_MAX_OBJECTS) {
        Objects[at] = object;
        ++LastObject;
    } else {
        // Reported for the first object too many only; the others are just counted until the page
        // is cleared.
        if (ovrObjCnt == 0) err_append_int(0, "Maximum number of objects (%d) reached !", at);
        ++ovrObjCnt;
    }
    object->index = at;
    if (index != nullptr) *index = at;
    return object;
}

VadDefaults *newDefaultObject(void) {
    auto *defaults = static_cast<VadDefaults *>(MU_allocRecord(sizeof(VadDefaults)));
    if (defaults == nullptr) return nullptr;
    // Defaults are not in the table, so they carry no valid index.
    defaults->index = -1;
    defaults->flags = 7;
    defaults->fillColor = 0xFFFFFF;
    defaults->lineColor = 0;
    defaults->font = nullptr;
    defaults->notify = nullptr;
    defaults->lineWidth = 1;
    return defaults;
}

// Gives a new object the current defaults. The index is left alone because OB_LoadObj has set it
// to the object's slot, and notify is not copied either.
void copyProperies(VadObject *object, const VadDefaults *defaults) {
    if (object == nullptr || defaults == nullptr) return;
    object->x = defaults->x;
    object->y = defaults->y;
    object->width = defaults->width;
    object->height = defaults->height;
    object->fillColor = defaults->fillColor;
    object->lineColor = defaults->lineColor;
    object->font = defaults->font;
    object->plcId = defaults->plcId;
    object->flags = defaults->flags;
    object->lineStyle = defaults->lineStyle;
    object->lineWidth = defaults->lineWidth;
    object->groupIndex = defaults->groupIndex;
    object->deleteMark = defaults->deleteMark;
    object->changeMark = defaults->changeMark;
}

// Frees one object and empties its slot. With slots 0 to 4 in use, deleting 3 leaves LastObject at
// 5; deleting 4 afterwards skips both empty slots and brings it down to 3.
void OB_Delete_Object(int16_t index) {
    if (!entered(index) || index >= LastObject) return;
    MU_free(Objects[index]);
    Objects[index] = nullptr;
    // Only the end of the table shrinks: a slot in the middle stays empty,
    // so the objects above it keep their indexes.
    if (index == LastObject - 1)
        while (LastObject > 0 && Objects[LastObject - 1] == nullptr) --LastObject;
}

// Meant to follow OB_Delete_Object: only if the deleted object was the last one, with a used slot
// right below it, does LastObject now equal its index. The heap then goes back to the mark of the
// latest load.
void OB_restoreMemFromDeletedObject(int16_t index) {
    if (index == LastObject && HeapSizeBeforeLoad != 0) MU_setHeapPosition(HeapSizeBeforeLoad);
}

void OB_DeleteAllObjects(void) {
    // The bound is taken first: deleting lowers the count.
    const int16_t last = LastObject;
    // The objects get OBM_DELETE first, while their slots are still filled, so that each can
    // release what it holds. The loop after this empties the slots of those that did not remove
    // themselves.
    for (int16_t i = nLVP; i < last; ++i) OB_SendMessage(i, OBM_DELETE, 0, 0);
    for (int i = nLVP; i < last; ++i) Objects[i] = nullptr;
    LastObject = nLVP;
    ActualFocus = -1;
    ActualModal = -1;
    CurrentObject = -1;
    ovrObjCnt = 0;
    isModalForeground = 0;
    bckgndElements = 0;
    frgndElements = 0;
    HeapSizeBeforeLoad = 0;
}

// Moves a block of slots down to destination and shifts the ones between up, keeping the order
// within both groups. For A B C D E with destination 1, source 3 and count 2, the result is A D E
// B C.
void OB_MoveObjectsToBack(int destination, int source, int count) {
    if (destination < 0 || destination >= source || count <= 0 || source >= OB_MAX_OBJECTS) return;
    count = std::min(count, OB_MAX_OBJECTS - source);
    std::rotate(Objects + destination, Objects + source, Objects + source + count);
    // The slots have changed, so every record's index is written anew; otherwise objects would use
    // the numbers of their old places.
    for (int16_t i = 0; i < LastObject; ++i)
        if (Objects[i] != nullptr) Objects[i]->index = i;
}

// --- Access ----------------------------------------------------------------------------

VadObject *OB_Get_Pointer(int16_t index) { return entered(index) ? Objects[index] : nullptr; }

int16_t OB_HowManyObjects(void) { return LastObject; }

// Cuts the table without sending OBM_DELETE, unlike OB_DeleteAllObjects.
void OB_setHowManyObjects(int16_t n) {
    if (n < 0 || n > OB_MAX_OBJECTS) return;
    // The records above the new count lie in heap 1 that the caller rewinds.
    for (int i = n; i < LastObject; ++i) Objects[i] = nullptr;
    LastObject = n;
}

int16_t OB_HowManyObjectsInForegroundVad(void) { return frgndElements; }

// The lowest index that may have the focus. With 30 objects, 8 of them in a modal foreground page,
// it is 22; without a modal page it is nLVP.
int16_t OB_GetFirstObject(void) {
    return isModalForeground != 0 ? static_cast<int16_t>(LastObject - frgndElements) : nLVP;
}

// Useful only within a notify call, since CurrentObject is -1 at other times. The first nLVP
// objects count as background too.
int OB_IsBackgroundObject(void) { return CurrentObject >= 0 && CurrentObject < nLVP + bckgndElements ? 1 : 0; }

int16_t OB_getActualFocus(void) { return ActualFocus; }
int16_t OB_setActualFocus(int16_t index) { return ActualFocus = index; }
int16_t OB_getActualModal(void) { return ActualModal; }
void OB_setActualModal(int16_t index) { ActualModal = index; }
void OB_resetModal(void) { ActualModal = -1; }

uint32_t OB_isModalForegroundVad(void) { return isModalForeground; }

// Switches the modal state of the foreground page and moves the focus along. A call that repeats
// the current state does nothing, which keeps the saved focus from being overwritten.
void OB_setModalForegroundVad(uint32_t on) {
    if (on == isModalForeground) return;
    if (on != 0) {
        g_focusBeforeModal = ActualFocus;
        // The old object is told to leave its edit before the page turns modal. The flag must be
        // set before the search for a new focus, because OB_GetFirstObject uses it to start at the
        // foreground objects.
        OB_SendMessage(ActualFocus, OBM_ESCAPE, 0, 0);
        isModalForeground = on;
        OB_setFirstObjectInFocus(1);
    } else {
        isModalForeground = 0;
        // Only the index is put back; the object gets no OBM_GAIN_FOCUS.
        ActualFocus = g_focusBeforeModal;
    }
}

int OB_isEnabled(int16_t index) { return isModalForeground != 0 && index < LastObject - frgndElements ? 0 : 1; }

int OB_IsDrawable(int16_t) { return 1; }

int OB_IsSelectable(int16_t index) {
    if (index < nLVP || index >= LastObject) return 0;
    if (!OB_isEnabled(index) || !OB_IsDrawable(index)) return 0;
    // Just the answer 1 counts. The -1 of an object without a notify function and the -10 of an
    // empty slot both mean no.
    return OB_SendMessage(index, OBM_SELECTABLE, 0, 0) == 1 ? 1 : 0;
}

namespace {
int inBox(const VadObject *object, const int16_t *point) {
    if (object == nullptr || point == nullptr) return 0;
    // The right and bottom edges are outside the box: x 10 and width 20 accept 10 to 29. A width
    // of 0 accepts no point.
    return point[0] >= object->x && point[0] <= object->x + object->width - 1 && point[1] >= object->y &&
                   point[1] <= object->y + object->height - 1
               ? 1
               : 0;
}
} // namespace

int OB_checkMouseDnCoordinates(const VadObject *object, const int16_t *point) { return inBox(object, point); }
int OB_checkMouseUpCoordinates(const VadObject *object, const int16_t *point) { return inBox(object, point); }

int16_t OB_getSelectableObjectWithCoord(int x, int y) {
    // A modal object alone decides over the point, and the objects beneath it are not searched.
    // The point travels as the address of a local array, so the receiver may read it only during
    // the message.
    if (ActualModal >= 0) {
        int16_t point[2] = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
        return OB_SendMessage(ActualModal, OBM_MODAL_HIT, 0, reinterpret_cast<intptr_t>(point)) != 0 ? ActualModal
                                                                                                     : -1;
    }
    const int16_t first = OB_GetFirstObject();
    // Searches from the highest index down, so that of overlapping objects the one entered last
    // wins.
    for (int i = LastObject - 1; i >= first && i >= 0; --i) {
        const VadObject *object = Objects[i];
        if (object == nullptr) return -1;
        if (x >= object->x && x <= object->x + object->width && y >= object->y && y <= object->y + object->height &&
            OB_SendMessage(static_cast<int16_t>(i), OBM_SELECTABLE, 0, 0) == 1)
            return static_cast<int16_t>(i);
    }
    return -1;
}

void OB_CRITICAL_ENTER_LOADING_VAD(void) {}
void OB_CRITICAL_EXIT_LOADING_VAD(void) {}
int OB_IsCritical(void) { return 0; }

// --- Messages ---------------------------------------------------------------------------

int32_t OB_SendMessage(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    VadObject *object = OB_Get_Pointer(index);
    if (object == nullptr) return -10;
    if (object->notify == nullptr) return -1;
    CurrentObject = index;
    const int32_t answer = object->notify(index, message, wparam, lparam);
    CurrentObject = -1;
    return answer;
}

// The plain behaviour for object messages: it tracks the focus mark, removes the object on request
// and refuses input.
int32_t OB_SquareNotify(int16_t index, uint32_t message, intptr_t, intptr_t) {
    VadObject *object = OB_Get_Pointer(index);
    switch (message) {
    case 200:
    case 201:
    case 204:
    case 214:
    case 238:
        return index;
    case OBM_LOST_FOCUS:
        if (object != nullptr) object->focus = 0;
        return index;
    case OBM_DELETE:
        // The record is freed here, so the object pointer fetched above must not be used after
        // this call.
        OB_Delete_Object(index);
        return index;
    case OBM_GAIN_FOCUS:
        if (object != nullptr) object->focus = 1;
        ActualFocus = index;
        return index;
    case OBM_FOCUS_NEXT:
    case OBM_FOCUS_PREVIOUS:
        // The mark is cleared and the object drawn before the focus moves on. ActualFocus is left
        // as it is, because the search for the next object reads the current rank through it.
        if (object != nullptr) object->focus = 0;
        OB_SendMessage(index, OBM_DRAW, 0, 0);
        if (message == OBM_FOCUS_NEXT)
            OB_setNextObjectInFocus();
        else
            OB_setPreviousObjectInFocus();
        return index;
    case OBM_TAB_RANK:
    case OBM_CHAR:
    case OBM_PRESS:
    case OBM_RELEASE:
    case OBM_RESIZED:
        // A refusal, and the callers depend on it: as a rank it keeps the object out of the tab
        // order, for a character it lets MH_setKey try the key by name, and for a press it lets
        // MH_mouseDown go on to the next object below.
        return -1;
    case OBM_GROUP_INDEX:
        // Cut to 16 bits and read as signed, so a stored 65535 is answered as -1.
        return object != nullptr ? static_cast<int16_t>(static_cast<uint16_t>(object->groupIndex)) : 0;
    default:
        return 0;
    }
}

void OB_doGainFocusEventActionFromPosition(int16_t first) {
    // LastObject is read anew in each pass, so objects that a handler adds during the loop get the
    // message as well.
    for (int16_t i = std::max<int16_t>(first, 0); i < LastObject; ++i) OB_SendMessage(i, OBM_PAGE_SHOWN, 0, 0);
}

void OB_doGainFocusEventAction(void) {
    if (Pevrix.debug_level > 1) log_append(0, "Gain Focus\n", nullptr);
    OB_doGainFocusEventActionFromPosition(nLVP);
}

void OB_doLostFocusEventActionFromPosition(int16_t first) {
    for (int16_t i = std::max<int16_t>(first, 0); i < LastObject; ++i) OB_SendMessage(i, OBM_PAGE_LEFT, 0, 0);
}

void OB_doLostFocusEventAction(void) {
    if (Pevrix.debug_level > 1) log_append(0, "Lost Focus\n", nullptr);
    OB_doLostFocusEventActionFromPosition(nLVP);
}

// --- Focus -------------------------------------------------------------------------------

namespace {

int focusOn(int16_t index) {
    // Set before the message, so the object already finds itself in focus while it handles it. An
    // index of -1 clears the focus and answers -10.
    ActualFocus = index;
    return OB_SendMessage(index, OBM_GAIN_FOCUS, 0, 0);
}

// The rank an object answers (16 bits, signed); -1 keeps it out.
int rankOf(int16_t index) { return static_cast<int16_t>(OB_SendMessage(index, OBM_TAB_RANK, 0, 0)); }

} // namespace

// Gives the focus to the first selectable object, or to the last when direction is 0. If
// selections are not shown, the focus is cleared instead.
int OB_setFirstObjectInFocus(int direction) {
    if (Pevrix.show_selection == 0) {
        ActualFocus = -1;
        return 0;
    }
    const int16_t first = OB_GetFirstObject();
    if (direction != 0) {
        for (int16_t i = first; i < LastObject; ++i)
            if (OB_SendMessage(i, OBM_SELECTABLE, 0, 0) == 1) return focusOn(i);
    } else {
        for (int i = LastObject - 1; i >= first && i >= 0; --i)
            if (OB_SendMessage(static_cast<int16_t>(i), OBM_SELECTABLE, 0, 0) == 1)
                return focusOn(static_cast<int16_t>(i));
    }
    return 0;
}

// Moves the focus to the next higher rank and wraps to the lowest at the end. With ranks 10, 30
// and 20 in slots 0 to 2, the focus goes from slot 0 to 2, then 1, then back to 0. Without a focus
// the rank read is -10, so the lowest rank is found.
int OB_setNextObjectInFocus(void) {
    const int r = static_cast<int16_t>(OB_SendMessage(ActualFocus, OBM_TAB_RANK, 0, 0));
    int16_t next = -1, lowest = -1;
    int nextRank = 0, lowestRank = 0;
    for (int16_t i = OB_GetFirstObject(); i < LastObject; ++i) {
        const int rank = rankOf(i);
        if (rank < 0) continue;
        // The comparisons are strict: of objects with equal rank the lowest index wins, and those
        // sharing the current rank are passed over.
        if (rank > r && (next < 0 || rank < nextRank)) next = i, nextRank = rank;
        // Rank 32767 can be reached as the next higher one, but the wrap does not start with it.
        if (rank < 32767 && (lowest < 0 || rank < lowestRank)) lowest = i, lowestRank = rank;
    }
    return focusOn(next >= 0 ? next : lowest);
}

// The mirror of OB_setNextObjectInFocus: the next lower rank, else the highest. Without a focus
// nothing lies below -10, so the highest rank is taken; here 32767 counts as well.
int OB_setPreviousObjectInFocus(void) {
    const int r = static_cast<int16_t>(OB_SendMessage(ActualFocus, OBM_TAB_RANK, 0, 0));
    int16_t previous = -1, highest = -1;
    int previousRank = 0, highestRank = 0;
    for (int16_t i = OB_GetFirstObject(); i < LastObject; ++i) {
        const int rank = rankOf(i);
        if (rank < 0) continue;
        if (rank < r && (previous < 0 || rank > previousRank)) previous = i, previousRank = rank;
        if (highest < 0 || rank > highestRank) highest = i, highestRank = rank;
    }
    return focusOn(previous >= 0 ? previous : highest);
}

void OB_drawSelection(int, int16_t index) {
    const VadObject *object = OB_Get_Pointer(index);
    // The frame is drawn only in a full redraw and while selections are shown.
    if (object == nullptr || Pevrix.show_selection == 0 || Pevrix.full_redraw == 0 || !OB_IsDrawable(index)) return;
    G_DrawRect(object->x - 1, object->y - 1, object->width + 2, object->height + 2, 0);
}

void OB_drawObjectInFocus(int ignored) {
    if (OB_IsSelectable(ActualFocus)) OB_drawSelection(ignored, ActualFocus);
}

// Draws a frame around an object's box, cut to the screen. Sides that lie outside the screen are
// left out and not moved to its edge.
void OB_NotDrawable(int16_t index) {
    const VadObject *object = OB_Get_Pointer(index);
    if (object == nullptr || object->width < 0 || object->height < 0) return;
    int x = object->x, y = object->y, w = object->width, h = object->height;
    // Taken before the cutting below, since the last two tests need the true edges. With x -5 and
    // width 20, the box becomes 0 to 14 and the left side is not drawn.
    const int right = x + w, bottom = y + h;
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    if (x + w > g_screenWidth) w = g_screenWidth - x;
    if (y + h > g_screenHeight) h = g_screenHeight - y;
    if (w <= 0 || h <= 0) return;
    constexpr Color kFrame = 0x00FF0000;
    if (object->y >= 0) G_DrawLine(x, y, x + w - 1, y, kFrame);
    if (object->x >= 0) G_DrawLine(x, y, x, y + h - 1, kFrame);
    if (bottom <= g_screenHeight) G_DrawLine(x, y + h - 1, x + w - 1, y + h - 1, kFrame);
    if (right <= g_screenWidth) G_DrawLine(x + w - 1, y, x + w - 1, y + h - 1, kFrame);
}

// --- Dialogs ------------------------------------------------------------------------------

void OB_checkObjectsSize(void) {
    if (loadingLayerVad != 255) return;
    const double fx = vadWidth < dlg_width && dlg_width > 0 ? static_cast<double>(vadWidth) / dlg_width : 1.0;
    const double fy = vadHeight < dlg_height && dlg_height > 0 ? static_cast<double>(vadHeight) / dlg_height : 1.0;
    int dx = 0, dy = 0;
    if (vm_openDialogBoxRequired == 102) {
        // If the dialog would cross the edge at its chosen position, that offset is taken back. At
        // 300 with width 400 on a page of 640, 700 is too far, so the objects move left by 300.
        if (keypadCoord[0] + dlg_width * fx > vadWidth) dx = -keypadCoord[0];
        if (keypadCoord[1] + dlg_height * fy > vadHeight) dy = -keypadCoord[1];
    }
    // Comparing with 1.0 exactly is sound here, because an unshrunk direction gets that very
    // constant and not a computed quotient.
    if (fx == 1.0 && fy == 1.0 && dx == 0 && dy == 0) return;
    const double factors[2] = {fx, fy};
    // Values within int16 by construction: each factor is at most 1.
    auto scaled = [](double v) { return static_cast<int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0)); };
    // Starts at the dialog's first object, so the page beneath keeps its size.
    for (int16_t i = std::max<int16_t>(DLG_nObjects, 0); i < LastObject; ++i) {
        VadObject *object = Objects[i];
        if (object == nullptr) continue;
        object->x = scaled((object->x + dx) * fx);
        object->y = scaled((object->y + dy) * fy);
        object->width = scaled(object->width * fx);
        object->height = scaled(object->height * fy);
        // Sent after the box is changed, so an object can scale its own measures by the same
        // factors. They lie in a local array and are valid only during the message.
        OB_SendMessage(i, OBM_RESIZED, 0, reinterpret_cast<intptr_t>(factors));
    }
}

// Adds the position of the open dialog to a point and records the offset in dlg_x and dlg_y. Modes
// other than 102 and 104 leave the point as it is.
void OB_setOffsets(int16_t *x, int16_t *y) {
    if (x == nullptr || y == nullptr || CO_isITQloading() != 0) return;
    int16_t dx = 0, dy = 0;
    if (vm_openDialogBoxRequired == 102) {
        dx = keypadCoord[0];
        dy = keypadCoord[1];
        // Both coordinates 0 stand for no chosen position. A keypad 300 wide on a page of 800 then
        // gets (800 - 300) / 2 = 250; one as wide as the page or wider is not shifted.
        if (dx == 0 && dy == 0) {
            // Centred on the page, unstretched.
            const int cx = (vadWidth - keypad_width) / 2;
            const int cy = (vadHeight - keypad_height) / 2;
            if (cx > 0) *x = static_cast<int16_t>(*x + cx), dlg_x = static_cast<int16_t>(cx);
            if (cy > 0) *y = static_cast<int16_t>(*y + cy), dlg_y = static_cast<int16_t>(cy);
            return;
        }
    } else if (vm_openDialogBoxRequired == 104) {
        const VmPoint at = VM_getMBoxPosition();
        dx = at.x;
        dy = at.y;
    } else {
        return;
    }
    if (dx != 0) {
        // The offset is adjusted before it is added, so the point and dlg_x receive the same
        // value. An offset of 0 changes neither.
        VAD_adjustDim(&dx, 1);
        *x = static_cast<int16_t>(*x + dx);
        dlg_x = dx;
    }
    if (dy != 0) {
        VAD_adjustDim(&dy, 2);
        *y = static_cast<int16_t>(*y + dy);
        dlg_y = dy;
    }
}
