// The oval painter: ellipses inscribed in the object's box, filled, framed
// with a styled or thick outline, or cut to a sector or an arc between two
// angles (as polygons of points every 12 degrees), rotated about a centre
// that repaints move; presses hit inside the ellipse only.
#pragma once

#include <cstdint>

#include "editor/graphics/graphdrv_styled.h"
#include "editor/graphics/mpainter.h"
#include "editor/runtime/paintif.h"

struct VadDefaults;

// Degrees to radians for the oval's rotation and for the polygon's.
inline constexpr double OV_DEGREES = 2 * 3.14159265358979323846 / 360;
inline constexpr double OV_POLYGON_DEGREES = 6.283185307 / 360;

// Rotates the point by angle (times degreeFactor: radians) about (cx, cy):
// counter-clockwise on the screen, or by the clockwise rule. The results
// are truncated toward zero and held within 16 bits.
void OV_rotatePoint(int16_t *x, int16_t *y, double angle, double degreeFactor, int cx, int cy, bool clockwise);

// What the repaint pass leaves to the oval and polygon painters: angles A
// and B in degrees (0 or more), the clockwise flag and the indexes of the
// holding rotation and centre repaints (-1 none).
struct OV_Params {
    int angleA = 0;
    int angleB = 0;
    bool clockwise = false;
    int rotation = -1;
    int centreOffX = -1;
    int centreOffY = -1;
    int centreAbsX = -1;
    int centreAbsY = -1;
};
// The repaint hook that fills an OV_Params (the context).
void OV_paramsHook(void *context, const RrpRepaint &repaint, int index);
// The rotation in degrees of the rotation repaint's current text; 0 without
// it or for a text that is no finite number.
double OV_rotationOf(const MPainter *painter, const OV_Params &params);
// The rotation centre of the painter after shifts dx, dy.
void OV_centreOf(const MPainter *painter, const OV_Params &params, int64_t dx, int64_t dy, int *cx, int *cy);

// The loaders of "XOvalP" (always with a painter body) and "DefaultOvalP"
// (never).
void OV_loadXOvalP(int handle, VadDefaults *defaults);
void OV_loadDefaultOval(int handle, VadDefaults *defaults);

// Draws the oval: force 1 even when no repaint changed; an oval without
// painter part only when forced.
void OV_drawObj(VadObject *object, int force);

// The sector (filled) and its edge (border, line width 1 or more) of the
// ellipse in box (x, y, width, height) reduced by dx, dy, from angle B
// counter-clockwise to angle A in degrees; rotated by rotation degrees about
// (centreX, centreY) when rotation is not 0 (clockwise: the clockwise rule).
// Line end code 4 closes the edge through the centre, any other draws the
// arc alone. box[0] and box[1] keep the reduced position.
void OV_drawCutEllipse(int16_t *box, int dx, int dy, int angleA, int angleB, int filled, int border,
                       Color fillColour, Color lineColour, int centreX, int centreY, int clockwise, int lineStyle,
                       int lineWidth, int lineEnd, double rotation);

// 1 when the point lies in the full ellipse of the box (also for sectors);
// 0 for an oval without painter part or actions.
int OV_checkMouseCoordinates(const VadObject *object, const int16_t *point);

int32_t ovalNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);
