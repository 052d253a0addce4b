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
