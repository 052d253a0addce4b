// Ovals: sectors and arcs of the ellipse inscribed in a box, as polygons of
// points every 12 degrees.
#pragma once

#include <cstdint>

#include "editor/graphics/graphdrv_styled.h"
#include "editor/runtime/paintif.h"

// The sector (filled) and its edge (border, line width 1 or more) of the
// ellipse in box (x, y, width, height) reduced by dx, dy, from angle B
// counter-clockwise to angle A in degrees; rotated by rotation degrees about
// (centreX, centreY) when rotation is not 0 (clockwise: the clockwise rule).
// Line end code 4 closes the edge through the centre, any other draws the
// arc alone. box[0] and box[1] keep the reduced position.
void OV_drawCutEllipse(int16_t *box, int dx, int dy, int angleA, int angleB, int filled, int border,
                       Color fillColour, Color lineColour, int centreX, int centreY, int clockwise, int lineStyle,
                       int lineWidth, int lineEnd, int rotation);
