// Styled and wide outlines over the raster driver's one-pixel primitives:
// dashed, dotted and combined patterns and lines thicker than one pixel.
// Nothing here keeps state; every call draws through the core primitives,
// which clip.
#pragma once

#include "editor/runtime/paintif.h"

// Line styles of pages: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot,
// 8 no line; any other code draws solid.
inline constexpr int G_STYLE_NONE = 8;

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

// A line of the style and width, with arrow heads by the flags (1 at the
// first point, 2 at the second).
void G_DrawLine2(int x1, int y1, int x2, int y2, Color colour, int style, int lineWidth, int arrows);
