// Boxes filled with a linear colour ramp from the fill colour to the line
// colour (horizontal, vertical, and a vertical one with actions and
// repaints that may turn horizontal), and a static text in a box. None of
// them takes the pointer. Callers hold the library lock.
#pragma once

#include <cstdint>

#include "editor/graphics/mpainter.h"
#include "editor/runtime/object.h"

// A vertical ramp is an MP_ShapeObject: its painter part is null for the
// plain kind.

struct DefaultText {
    VadObject object;
    int16_t width;  // read from the page, scaled; drawing uses the box
    int16_t height;
    char *text;     // 257 bytes from heap 1
};

// Loaders of "IDegradeHP", "IDegradeVP", "XDegradeVP" and "DefaultTextP".
void loadDegradeH(int handle, VadDefaults *defaults);
void loadDegradeV(int handle, VadDefaults *defaults);
void loadXDegradeV(int handle, VadDefaults *defaults);
void TX_loadDefaultText(int handle, VadDefaults *defaults);

// Rows (columns) of the box from start to one step short of end; nothing
// for a height (width) of 0 or less.
void draw_vertical_gradient(const VadObject *object, Color start, Color end);
void draw_horizontal_gradient(const VadObject *object, Color start, Color end);

int32_t degradeHNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);
int32_t degradeVNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);
int32_t textNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);
