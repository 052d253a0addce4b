// The drop-down list painter ("DropDownListP"): a choice box whose items are
// the values of its open action's parameters, written line by line into a
// RAM-disk file of its own ("_DL" and the object index) and read back from
// there at every lookup. Opened it becomes the modal object with the keys;
// choosing writes the item's line index or text to its actions'
// destinations. Callers hold the library lock.
#pragma once

#include <cstdint>

#include "editor/graphics/scroller.h"
#include "editor/runtime/object.h"

struct VadDefaults;

// The scroller the open list shows (one list is open at a time).
extern ScrollerRecord scroller;
extern int16_t g_IsJustDeployed_idx;
extern int16_t g_IsJustDeployed_itm;

void loadDDList(int handle, VadDefaults *defaults);
int32_t ddListNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);
void DDL_drawObj(VadObject *object, int fullDraw);
// Press (trigger 0) or release (1) at point (-1, -1 for the ENTER key): 0
// nothing done, 1 opened or scrolled, 2 an item chosen.
int32_t DDL_executeAction(VadObject *object, int trigger, const int16_t *point, int inList);
// 0 outside, 1 the box, 2 the open list's columns off its rows, 3 its rows.
uint32_t DDL_inBounds(const VadObject *object, const int16_t *point);
int16_t DDL_createListInTempFile(VadObject *object);
int16_t DDL_numberOfItems(VadObject *object);
// The line's text into g_stream (empty when there is none).
void DDL_getItemAt(VadObject *object, int line);
int32_t fixIndexWithVisibleItems(VadObject *object, int32_t *index);
uint32_t getNextIndex(VadObject *object, int line);
uint32_t getPrevIndex(VadObject *object, int line);
int32_t DDL_getChar(int handle, int32_t *cell);
void collapseList(VadObject *object);
int DDL_Enter(int16_t index);
int DDL_Escape(int16_t index);
int DDL_incrementFocus(int16_t index);
int DDL_decrementFocus(int16_t index);
// The list's scratch file name ("" before the first build) and its row
// height; for the list's tests and fuzzing.
const char *DDL_fileName(const VadObject *object);
int DDL_rowHeight(const VadObject *object);
