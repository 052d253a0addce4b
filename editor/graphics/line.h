// The line painter: a straight line across the diagonal (or along an
// edge) of its box, with line style, width and arrow heads, and optionally
// the filled box and a one-pixel frame around it. Lines never take the
// pointer.
#pragma once

#include <cstdint>

#include "editor/graphics/mpainter.h"
#include "editor/runtime/object.h"

struct VadDefaults;

// A line object: the header, its painter part inline, then its end points
// in page coordinates.
struct LinePainter {
    VadObject object;
    MPainter painter;
    int16_t startX;
    int16_t endX;
    int16_t startY;
    int16_t endY;
};

// The loader of "XLineP" and "DefaultLineP".
void LN_loadDefaultLine(int handle, VadDefaults *defaults);
// Draws the line: force 1 even when no repaint changed.
void LN_drawObj(VadObject *object, int force);
// Writes the start point of the line into the page being saved, after its
// painter body: the corner of the box that the line starts from, so the
// loader rebuilds the same end points from the box it reads.
void LN_writeStartPair(const VadObject *object);
int32_t LN_notify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);
