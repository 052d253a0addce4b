// The message handler: turns pointer presses, releases and moves, character
// keys and named keys into object messages, and keeps the focus. Callers
// hold the library lock; the queues (keyb_if.h, queue.h) carry events from
// other threads to it.
#pragma once

#include <cstdint>

// Pointer state.
extern uint8_t g_mouse_pressed;
extern uint8_t skipedMouseDown;
extern uint8_t g_mouse_moved;
extern int16_t mh_consumedObj;
extern uint8_t mh_isFKey;
// Bit 0 key down, bit 1 key up, for the named key being handled.
extern uint32_t g_keyUpDown;

// The record handed as lparam with messages 216 (press) and 217 (release).
struct MH_PointerEvent {
    int16_t x;
    int16_t y;
    uint32_t state; // 1 on a press, 0 on a release
    uint8_t reserved;
};

// --- Named and character keys ----------------------------------------------------------
// Routes a named key: its redirect, then the objects declaring it, then its
// handler.
void MH_messageHandler(const char *name, int code);
void MH_setKey(int code);
void MH_putFunctionKey(const char *name);
void MH_setFunctionKey(const char *name);
void selectButton(void);
void escButton(void);
// Offers the key to the objects from the top; 1 when one took it (as ENTER).
int MH_broadcastKeyEvent(const char *name, int code);
// ENTER to the object: a press and/or release in the centre of a text field,
// button or drop-down list (bits 0 and 1 of upDown), else message 209.
int MH_sendEnterEvent(int16_t index, uint32_t upDown);
// Redirects the named key to message and object, giving back the pair it
// replaces, which the caller must put back with MH_resetCallBackMessage.
// 0 for a name without a row.
int MH_setCallBackOnMessage(const char *name, int16_t message, int16_t object, int16_t *previousMessage,
                            int16_t *previousObject);
int MH_resetCallBackMessage(const char *name, int16_t message, int16_t object);
int enterButton(void);
void acceptButton(void);
int MH_isKeyDown(void);
int MH_isKeyUp(void);
int MH_isKeyEvent(void);

// --- Pointer ------------------------------------------------------------------------------
int MH_mouseDown(int x, int y);
int MH_mouseUp(int x, int y);
void MH_mouseDrag(int x, int y);
// Hands a pending move to the dragged object; 0 without one.
int MH_MouseEvent(void);
// Presses and releases at the point; answers the release's answer.
int MH_pointObjectWithCoord(int x, int y);
// Selects the object at the point.
void MH_selectObjectWithCoord(int x, int y);
// 1 while the pointer is held down.
int MH_isMousePressed(void);
int isMouseActionPending(void);
// Records user activity; 1 when this switched the backlight on.
int ACTV_refresh(void);
// The long press: requests a reboot once a press no object took has lasted
// longer than return_to_config_page_sec.
void MH_configView(void);

// --- Focus --------------------------------------------------------------------------------
// Selects the object of that index (force: even when it is not selectable).
int MH_selectObject(int index, int force);
int selectObject(int index);
void MH_selectObjectFromMouseEvent(int16_t index);
void MH_lostFocus(void);
void MH_lostFocus_fromMouseEvent(void);
// Tells the focused object that its edit was saved.
int32_t MH_onSavedEditField(void);
void MH_drawObjectInFocus(void);
void notifyBeforeDrawn(void);
void MH_clearKeyEvents(void);
void redraw_from_mouse_event(void);
// The hook of the refresh loop; answers 0.
int MH_entry(void);
