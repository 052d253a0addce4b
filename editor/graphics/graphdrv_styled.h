// Styled and wide outlines over the raster driver's one-pixel primitives:
// dashed, dotted and combined patterns and lines thicker than one pixel.
// Nothing here keeps state; every call draws through the core primitives,
// which clip.
#pragma once

#include <cstdint>

#include "editor/runtime/paintif.h"

// Line styles of pages: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot,
// 8 no line; any other code draws solid.
inline constexpr int G_STYLE_NONE = 8;

// The line width every operation draws with: the argument held within
// 1..255 (0 draws as 1; a negative width draws no endless runs).
int G_lineWidth(int width);
// The exact integer square root (0 for v of 0 or less).
int64_t G_isqrt(int64_t v);

// The outline of the box drawn inward from its edges, lineWidth pixels
// thick (0 counts as 1). Nothing for a width or height of 0 or less or
// style 8.
void G_DrawRect2(int x, int y, int width, int height, Color colour, int style, int lineWidth);

// The ellipse inscribed in the box (radii width / 2 and height / 2, by
// arithmetic shift): filled and bordered; a styled or wide border (style
// not 0, or lineWidth above 1) is drawn ring by ring inward. Nothing for a
// radius of 0 or less; style 8 draws no border but still fills.
void G_Ellipse2(int x, int y, int width, int height, int fill, Color fillColour, int border, Color borderColour,
                int style, int lineWidth);
// The styled or wide outline of the ellipse about (cx, cy).
void drawOval2(int cx, int cy, int rx, int ry, Color colour, int style, int lineWidth);

// The rounded outline covering x..x + width and y..y + height: straight
// parts in the style's pattern, the corners of the given diameter solid.
void G_DrawRoundRect2(int x, int y, int width, int height, int diameter, Color colour, int style, int lineWidth);
// A line in style and width with arrow heads (bit 0 at the start, bit 1 at
// the end; only 1, 2 and 3 draw heads); the points are ordered left to
// right first, so bit 0 belongs to the left point.
void G_DrawLine2(int x1, int y1, int x2, int y2, Color colour, int style, int lineWidth, int arrows);
// The line engine; ordering non-zero orders the points as G_DrawLine2 does.
void G_drawLine2_opt(int x1, int y1, int x2, int y2, Color colour, int style, int lineWidth, int arrows,
                     int ordering);
// The open polyline through the points plus (dx, dy), 16-bit sums: bit 0
// of arrows heads the first point, bit 1 the last.
void G_DrawPolyline2(const int16_t *xs, const int16_t *ys, uint32_t count, int dx, int dy, Color colour, int style,
                     int lineWidth, int arrows);
// The closed outline (two points: one edge).
void G_DrawPolygon2(const int16_t *xs, const int16_t *ys, uint32_t count, int dx, int dy, Color colour, int style,
                    int lineWidth);
