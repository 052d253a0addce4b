// The button painter ("IButtonP"): the page's push button and display
// field. It shows a text or an image chosen by its repaints, fills and
// frames its box (flat, styled or 3D), shows a pressed state, runs its
// actions on press, release and ENTER and on page events, and can follow a
// value with its position and write it back when dragged (a slider knob).
// The same record serves the warning button that opens the message box and
// labels made without a page. Callers hold the library lock.
#pragma once

#include <cstdint>

#include "editor/runtime/object.h"
#include "editor/runtime/rmalist.h"

struct VadDefaults;

// The loader of the class "IButtonP".
void IB_loadIButton(int handle, VadDefaults *defaults);
int32_t iButtNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);
// fullDraw 1 draws; 0 draws only when the conditions or the text changed
// (the focus mark is drawn either way).
void IB_drawObj(VadObject *object, int fullDraw);
// A button without a page: one action of the kind (on release, always)
// when actionCount is 1, repaintCount repaints of which the first is given.
// Null when an allocation fails.
VadObject *IB_createIButton(int x, int y, int width, int height, int frame, int actionCount, int actionKind,
                            int destinationType, const char *destinationText, int sourceType,
                            const char *sourceText, int repaintCount, int repaintKind, int repaintType,
                            const char *repaintText);
// The button's horizontal and vertical drag actions (null: none, also for
// an object that is no button).
void IB_getDragActions(const VadObject *object, const RmaAction **horizontal, const RmaAction **vertical);
// Adds the warning button that opens the message box to the loaded page.
void IB_loadWarningButton(void);
// A label of the text in the box, centred when centred is non-zero.
VadObject *loadStaticText(const int16_t *box, const char *text, Color colour, int centred);
// Runs the press actions, then the release actions; the number of release
// actions run.
int IB_Enter(int16_t index);
// The text of one repaint's source into g_stream with the button's value
// formatting (null texts: not given); 255 bytes at most.
void IB_readText(VadObject *object, int repaintIndex, const char *format, const char *tcrFormat, const char *unit,
                 const char *gain, const char *offset);
void IB_drawPressed(int handle, const VadObject *object, int inset);
// The knob offset that shows the action's destination value; the current
// one when the value or the range does not read.
int16_t IB_dragGetOffsetFromPPO(const RmaAction *action, int16_t current);
// Writes the value the offset (clamped into the range) shows; 1 when
// written.
int IB_dragWritePPOFromDrag(const RmaAction *action, int16_t *offset);
