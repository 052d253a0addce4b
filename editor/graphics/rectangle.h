// The rectangle painter: rectangles made at run time, such as the
// background of a dialog page.
#pragma once

#include <cstdint>

#include "editor/runtime/object.h"

// A filled and bordered rectangle without painter part at the box (x, y,
// width, height; moved by the dialog offsets), PLC-ID 0, solid line of width
// 1, the given colours; null when the table refuses it.
VadObject *RC_createRectangle(const int16_t *box, Color fillColor, Color lineColor);

// The rectangle's notify function.
int32_t rectangleNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);
