// The rectangle painter: filled and framed rectangles, square or with
// rounded corners, following their repaints; also rectangles made at run
// time, such as the background of a dialog page.
#pragma once

#include <cstdint>

#include "editor/runtime/object.h"

struct VadDefaults;

// The loader of "XRectangleP" and "DefaultRectangleP": pages before
// version 100 carry no painter body, and their rectangles have no painter
// part.
void RC_loadDefaultRectangle(int handle, VadDefaults *defaults);

// A filled and bordered rectangle without painter part at the box (x, y,
// width, height; moved by the dialog offsets), PLC-ID 0, solid line of width
// 1, the given colours; null when the table refuses it.
VadObject *RC_createRectangle(const int16_t *box, Color fillColor, Color lineColor);

// Draws the rectangle: force 1 even when no repaint changed. A negative
// width or height is turned around, and the object keeps that box until
// the next repaint pass.
void RC_drawObj(VadObject *object, int force);

// The rectangle's notify function.
int32_t rectangleNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);
