// The object table of the loaded page.
#pragma once

// Gives the focus to the first (direction non-zero: from the first object
// upward) selectable object; answers that object's answer.
int OB_setFirstObjectInFocus(int direction);

// The focused object's index (-1 none), the number of objects, and one
// object message to an object; the answer.
int OB_getActualFocus(void);
int OB_HowManyObjects(void);
int OB_SendMessage(int index, int message, int wparam, void *lparam);
void OB_setModalForegroundVad(int modal);
int OB_isModalForegroundVad(void);
