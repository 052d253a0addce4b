// The message handler: key, pointer and focus events of the page.
#pragma once

#include <cstdint>

// Takes the focus away from the object that has it.
void MH_lostFocus_fromMouseEvent(void);

// Selects the object of that index (force: even while another selection
// runs).
int MH_selectObject(int index, int force);
int selectObject(int index);
// Tells the focused object that its edit was saved.
void MH_onSavedEditField(void);
// Selects the object at the point; presses and releases the pointer there.
void MH_selectObjectWithCoord(int x, int y);
void MH_pointObjectWithCoord(int x, int y);
// Handles the queued key and pointer events; called in every pass of the
// refresh loop.
void MH_entry(void);
// 1 while the pointer is held down.
int MH_isMousePressed(void);
// Drops pending key events.
void MH_clearKeyEvents(void);
// 1 while a key event is being delivered (key-down of the queue).
int MH_isKeyDown(void);
// Points the key table's row of the key name at the object with the
// message to send; the reset gives the row back with no object.
int MH_setCallBackOnMessage(const char *key, int16_t index, uint32_t message);
int MH_resetCallBackMessage(const char *key, uint32_t message);
