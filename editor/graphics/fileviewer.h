// The file viewer painter ("FileViewerP"): a file (RAM disk, HMI folder or
// fetched from a remote file server) or the text of a value source shown
// as a table of TAB-separated columns or as wrapped lines, with colours,
// grid, scroller and row selection by pointer, keys or a selection source
// that feeds its selection actions. An editable viewer hands its content
// source to the text keypad when released. Callers hold the library lock.
#pragma once

#include <cstdint>

#include "editor/runtime/object.h"

struct VadDefaults;
struct MPainter;

// What the messages that the file viewer and the drop-down list answer
// alike call in each painter.
struct FvListPainterCalls {
    void (*draw)(VadObject *object, int full);
    int (*enter)(int16_t index);      // 209
    int (*down)(int16_t index);       // 210
    int (*up)(int16_t index);         // 211
    void (*shape)(VadObject *object); // 401
    void (*logic)(VadObject *object); // 402
    int32_t classCode;
    const char *scratchPrefix; // a scratch file named so is deleted with the object
};
// 1 with *answer set when the message is one of those both painters answer
// alike (drawing, focus gain, tab rank, keys, deletion with the scratch
// file, class code, geometry, saving, publishing, web-editor output); 0
// otherwise.
int FV_notifyListPainter(const FvListPainterCalls &calls, const char *scratchName, VadObject *object,
                         MPainter *painter, uint32_t message, intptr_t wparam, intptr_t lparam, int32_t *answer);

void loadFileViewer(int handle, VadDefaults *defaults);
int32_t fileViewerNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);
void FV_drawObj(VadObject *object, int full);
// The row height (at least 1) and the rows the view shows.
int FV_getRowHeight(const VadObject *object);
int FV_getNrOfRowDisplayed(const VadObject *object);
// Selects the absolute row and scrolls it into view; other rows clear the
// selection.
void FV_setSelectedIndex(VadObject *object, int32_t index);
// Runs the selection actions for the selected row; the number that ran.
int FV_executeAction(VadObject *object);
int FV_Enter(int16_t index);
int FV_Escape(int16_t index);
int FV_Increment(int16_t index);
int FV_Decrement(int16_t index);
// The selected absolute row (the first of the list with multiple
// selection); -1 for none.
int32_t FV_getSelectedIndex(const VadObject *object);
// The copy name of a remote file ("" until made) and the resolved name.
const char *FV_copyName(const VadObject *object);
const char *FV_fileName(const VadObject *object);
