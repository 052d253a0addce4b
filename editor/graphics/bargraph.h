// The bar graph painter: one value of a page as a bar along a linear range,
// with limit marks and an outline; every setting is a repaint evaluated
// again at each draw. Callers hold the library lock.
#pragma once

#include <cstdint>

#include "editor/graphics/mpainter.h"
#include "editor/runtime/object.h"

struct BarGraph {
    VadObject object;
    MPainter painter;
    double lastValue;    // clamped value of the last bar, in drawing orientation
    char *changeCache;   // the change text of the last full draw (heap 1)
    int32_t lineWidth;   // the effective line width of the last draw
};

// Loaders of the two painter kinds that share this record.
void BG_loadBarGraphP(int handle, VadDefaults *defaults);
void BG_loadCircularGaugeP(int handle, VadDefaults *defaults);
int32_t BarGraphPNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);
// One draw: full 1 for message 200, 0 for a draw-if-changed (218).
void BG_drawObj(int16_t index, int full);
// The part of the filled ellipse in the box (G_Ellipse2, outlined in the
// line colour) between the start angle and start + sweep (degrees, 0 right,
// counter-clockwise; a negative sweep runs clockwise): the rest of the
// ellipse is covered in the background colour; with radii, the two radii
// are drawn in the line colour. A sweep of a full turn or more keeps the
// whole ellipse.
void BG_Arc(int x, int y, int width, int height, int start, int sweep, Color fillColour, Color lineColour, int radii);
