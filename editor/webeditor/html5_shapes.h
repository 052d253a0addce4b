// The view emitters of the shape painters: the SVG group (message 401) and
// the script (message 402: draw function, action functions, painter
// instance) of rectangles, lines, ovals, polygons and polylines, text
// fields and event painters, and the container-init entries of event
// painters (message 403). The painters' notify functions call them; the
// declarations live in webeditor_vm.h beside the other painters' emitters.
#pragma once

#include "editor/runtime/object.h"

// The line element: its end points, then the stroke in the colour; a dash
// array for dashed (style 1) and dotted (style 2) lines, and the width
// unless the line is solid and narrower than 2.
void SE_LN_emitLine(int x1, int y1, int x2, int y2, Color colour, int style, int width);
