// The repaint list of a painter: how its look depends on values. Records
// loaded from a page or built without one, and the visibility and offset
// questions painters ask of them. Callers hold the library lock.
#pragma once

#include <cstdint>

#include "editor/runtime/condition.h"
#include "editor/runtime/teqif.h"

struct RrpRepaint {
    uint16_t kind;
    VadInfo source;
    CoLogicCondition condition;
};

// Repaint kinds the list interprets.
inline constexpr uint16_t RR_KIND_VISIBLE = 1;
inline constexpr uint16_t RR_KIND_HIDDEN = 2;
inline constexpr uint16_t RR_KIND_EDIT_SOURCE = 5;
inline constexpr uint16_t RR_KIND_FILLED = 41;
inline constexpr uint16_t RR_KIND_HIDDEN2 = 51;
inline constexpr uint16_t RR_KIND_OFFSET_X = 52;
inline constexpr uint16_t RR_KIND_OFFSET_Y = 53;
inline constexpr uint16_t RR_KIND_OFFSET_WIDTH = 54;
inline constexpr uint16_t RR_KIND_OFFSET_HEIGHT = 55;

// 1, or 0 when a record fails.
int RR_loadRepaints(int handle, RrpRepaint *records, int count);
// Fills record index (0 for a negative one): the kind, index -1, the type,
// a heap copy of the text (none: the value stays) and an always-true
// condition; registers the source. 1, or 0 when the copy fails.
int RR_addRepaintAt(RrpRepaint *records, int index, int kind, int type, const char *text);
int RR_createRepaints(RrpRepaint *records, int kind, int type, const char *text);

// 1 when a hiding repaint (kinds 2, 51) holds.
int RR_isHidden(const RrpRepaint *records, int count);
// 0 hidden or nothing visible, 1 visible, 2 visible and filled.
int RR_IsVisible(const VadObject *object, const RrpRepaint *records, int count);
// rect {x, y, width, height}: adds the source's integer to the field of the
// kind (52..55), scaled by the axis' factor and held within int16; answers
// 1..4 for the field, 0 when nothing changed.
int RR_addOffset(const RrpRepaint *repaint, int16_t *rect);
// Moves rect's y and height by the histogram repaints' values: the value
// at valueIndex against the top at topIndex, scaled by scaleIndex; a base
// (baseIndex not -1) adds to the height. Answers 1.
int RR_addHistogramOffset(const RrpRepaint *records, int valueIndex, int baseIndex, int topIndex, int scaleIndex,
                          int16_t *rect);
