// The polygon and polyline painters: closed polygons (filled and outlined)
// and open polylines (outlined, with line ends) given as point lists, which
// repaints stretch, move, rotate, recolour and hide; presses hit inside the
// polygon's area only.
#pragma once

#include <cstdint>

#include "editor/graphics/mpainter.h"
#include "editor/runtime/object.h"

struct VadDefaults;

inline constexpr uint16_t PG_SHAPE_POLYGON = 8;
inline constexpr uint16_t PG_SHAPE_POLYLINE = 13;

// A polygon object of "XPolygoneP", "XPolylineP" and "DefaultPolygoneP":
// the header and the painter part's pointer first (null without one), then
// the points in page coordinates.
struct PolygonObject {
    VadObject object;
    MPainter *painter;
    uint16_t count;
    uint16_t shape;  // PG_SHAPE_POLYGON, PG_SHAPE_POLYLINE, 0 without painter part
    int16_t *xs;
    int16_t *ys;
};

void PG_loadXPolygoneP(int handle, VadDefaults *defaults);
void PG_loadXPolylineP(int handle, VadDefaults *defaults);
void PG_loadDefaultPolygone(int handle, VadDefaults *defaults);
// The loader of the three kinds: with a painter part and its shape kind, or
// without (shape 0).
void PG_loadPolygonePainter(int handle, VadDefaults *defaults, int withPainter, uint16_t shape);

// Reads count points (the low 16 bits of the count read) into two new
// heap-1 arrays, moved by the dialog origin; false when the page ends
// inside them. Arrays that heap 1 cannot hold leave both null.
bool PG_loadPoints(int handle, uint16_t *count, int16_t **xs, int16_t **ys);

// Draws the object: force 1 even when no repaint changed; without painter
// part only when forced.
void PG_drawObj(VadObject *object, int force);
void PG_drawObjDefaultPolygonP(VadObject *object);

// Rotates the object's current point arrays in place by angle degrees
// about (cx, cy).
void PG_rotate(double angle, VadObject *object, int cx, int cy, bool clockwise);

// 1 when the point lies inside the polygon (its stretched form when the
// box was resized by repaints); 0 for fewer than 3 points, without painter
// part or without actions.
int PG_checkMouseCoordinates(const VadObject *object, const int16_t *point);

int32_t polygoneNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);
// Moves and stretches a polygon object's points from the box (x0, y0, w0,
// h0) they were drawn in to the object's box now, as the editor moves or
// resizes the object by its box; false for an object of another kind.
bool PG_followBox(VadObject *object, int16_t x0, int16_t y0, int16_t w0, int16_t h0);

// The painter type a page save writes for a polygon object: 13 for a
// polyline, else 8.
int PG_saveType(const VadObject *object);
