// The object table of the loaded page: one record per painter instance,
// addressed by index and reached only through numbered object messages; the
// focus, the modal object and the modal foreground page; hit tests and the
// fitting of dialog pages to the screen. Callers hold the library lock.
#pragma once

#include <cstdint>

#include "editor/graphics/font.h"
#include "editor/runtime/paintif.h"

// The notify function of an object: (object index, message, wparam, lparam)
// -> answer. wparam and lparam carry a number or a pointer, as the message
// says.
typedef int32_t (*ObjectNotify)(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);

// The common header of every object record; a painter record is this header
// followed by the painter's own fields.
struct VadObject {
    uint8_t focus;         // 1 while the object has the focus
    uint8_t painterFlags;  // low 6 bits of the painter body's flag word
    int16_t index;         // own index in the table
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
    ObjectNotify notify;   // null: takes no messages
    Color fillColor;
    Color lineColor;
    FontEntry *font;       // null: the default font
    uint8_t plcId;
    uint8_t flags;         // bit 0 filled, bit 1 border, bit 6 cyclic action
    uint8_t lineStyle;
    uint8_t lineWidth;
    int32_t groupIndex;    // -1 outside a group
    uint8_t deleteMark;
    uint8_t changeMark;
    int32_t sortId;
};

// The page's default attributes: the same header, changed by the elements of
// the page and copied into every object created.
struct VadDefaults : VadObject {};

inline constexpr int OB_MAX_OBJECTS = 10000;
inline constexpr uint8_t OB_FLAG_FILLED = 0x01;
inline constexpr uint8_t OB_FLAG_BORDER = 0x02;

// Object messages.
enum : uint32_t {
    OBM_DRAW = 200,
    OBM_LOST_FOCUS = 202,
    OBM_DELETE = 203,
    OBM_GAIN_FOCUS = 205,
    OBM_FOCUS_NEXT = 206,
    OBM_FOCUS_PREVIOUS = 207,
    OBM_TAB_RANK = 208,
    OBM_ENTER = 209,
    OBM_CHAR = 215,
    OBM_PRESS = 216,
    OBM_RELEASE = 217,
    OBM_REDRAW = 218,
    OBM_PAGE_SHOWN = 219,
    OBM_PAGE_LEFT = 220,
    OBM_SELECTABLE = 223,
    OBM_TAKES_KEY = 224,
    OBM_CLASS_CODE = 225,
    OBM_RESIZED = 234,
    OBM_MODAL_HIT = 239,
    OBM_GROUP_INDEX = 243,
    OBM_ESCAPE = 255,
};

// --- Table state ---------------------------------------------------------------------
extern VadObject *Objects[OB_MAX_OBJECTS];
extern int16_t LastObject;
extern int16_t nLVP;
extern int16_t ActualFocus;
extern int16_t ActualModal;
extern int16_t CurrentObject;
extern uint32_t HeapSizeBeforeLoad;
extern uint32_t ovrObjCnt;
extern uint32_t isModalForeground;
// Objects the background layer pages and the foreground layer page added.
extern int16_t bckgndElements;
extern int16_t frgndElements;

// --- Creating and removing objects -------------------------------------------------
// A zeroed record of size bytes from heap 1, entered at LastObject while the
// table has room (past it: returned, not entered, reported once per clear);
// null when heap 1 is full. *index gets the record's index.
VadObject *OB_LoadObj(uint32_t size, int16_t *index);
// The page's default attributes from heap 1; null when it is full.
VadDefaults *newDefaultObject(void);
// Copies everything but the focus flag, painter flags, index, notify
// function and sort id.
void copyProperies(VadObject *object, const VadDefaults *defaults);
// Empties the object's slot; the count drops only when it was the last
// object, and then past the empty slots before it.
void OB_Delete_Object(int16_t index);
// Rewinds heap 1 to the fill before the last object when that object was
// just dropped (index equals the count).
void OB_restoreMemFromDeletedObject(int16_t index);
// Message 203 to every object, then an empty table and no focus or modal
// object.
void OB_DeleteAllObjects(void);
// Moves count objects from source to destination (< source), shifting those
// between up, and renumbers the table.
void OB_MoveObjectsToBack(int destination, int source, int count);

// --- Access ----------------------------------------------------------------------------
VadObject *OB_Get_Pointer(int16_t index);
int16_t OB_HowManyObjects(void);
// Cuts the table back to n objects, emptying the slots above.
void OB_setHowManyObjects(int16_t n);
int16_t OB_HowManyObjectsInForegroundVad(void);
int16_t OB_GetFirstObject(void);
int OB_IsBackgroundObject(void);
int16_t OB_getActualFocus(void);
int16_t OB_setActualFocus(int16_t index);
int16_t OB_getActualModal(void);
void OB_setActualModal(int16_t index);
void OB_resetModal(void);
uint32_t OB_isModalForegroundVad(void);
void OB_setModalForegroundVad(uint32_t on);
int OB_isEnabled(int16_t index);
int OB_IsSelectable(int16_t index);
int OB_IsDrawable(int16_t index);
// The point (x then y) within x..x+width-1, y..y+height-1 of the box.
int OB_checkMouseDnCoordinates(const VadObject *object, const int16_t *point);
int OB_checkMouseUpCoordinates(const VadObject *object, const int16_t *point);
int16_t OB_getSelectableObjectWithCoord(int x, int y);
// The loading brackets take no lock (the library lock is held by the
// loader), and no object is ever critical.
void OB_CRITICAL_ENTER_LOADING_VAD(void);
void OB_CRITICAL_EXIT_LOADING_VAD(void);
int OB_IsCritical(void);

// --- Messages ---------------------------------------------------------------------------
// -10 for an empty slot, -1 without notify function, else its answer.
int32_t OB_SendMessage(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);
// The default notify function.
int32_t OB_SquareNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);
void OB_doGainFocusEventActionFromPosition(int16_t first);
void OB_doGainFocusEventAction(void);
void OB_doLostFocusEventActionFromPosition(int16_t first);
void OB_doLostFocusEventAction(void);

// --- Focus -------------------------------------------------------------------------------
// Gives the focus to the first (direction non-zero: from the first object
// upward) selectable object; answers that object's answer.
int OB_setFirstObjectInFocus(int direction);

int OB_setNextObjectInFocus(void);
int OB_setPreviousObjectInFocus(void);
void OB_drawObjectInFocus(int ignored);
void OB_drawSelection(int ignored, int16_t index);
void OB_NotDrawable(int16_t index);

// --- Dialogs ------------------------------------------------------------------------------
void OB_checkObjectsSize(void);
void OB_setOffsets(int16_t *x, int16_t *y);
