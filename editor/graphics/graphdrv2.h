// The raster driver's text and image calls, the slide request of page
// jumps, and the offscreen surfaces of the graphic plot painter.
#pragma once

#include <cstdint>

#include "editor/runtime/paintif.h"

// --- Text and images (through the hardware layer's display seam) ------------------------
// The text in its box with the painters' alignment bits.
void G_DrawText(const char *text, int x, int y, int width, int height, int alignment, Color colour);
void G_DrawArc(int x, int y, int width, int height, int startAngle, int endAngle, Color colour);
// 1 when an image was drawn: a name may list two alternatives, "a|b"; the
// first holds at most 39 characters.
int G_DrawImage(const char *name, int x, int y, int width, int height, uint8_t flags);
int G_DrawImageWithRotation(const char *name, int x, int y, int width, int height, uint8_t flags, int centreX,
                            int centreY, double angle);
int G_DrawSingleImage(const char *name, int x, int y, int width, int height, uint8_t flags, int centreX,
                      int centreY, double angle);

// --- Slide request ------------------------------------------------------------------------------
// 0 none, 1 up, 2 down, 3 left, 5 right; the argument is null while no
// request is recorded.
extern int32_t g_slideMode;
extern const char *g_slideArg;
void G_setSlideMode(const char *text);
// Clears the request; answers the argument it held.
const char *G_resetSlideMode(void);

// --- Offscreen surfaces -------------------------------------------------------------------------
struct OffscreenSurface {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    Color *buffer; // width x height words from heap 1; null until first use
};
extern uint32_t g_offscreenIndex;
void beginGraphicPainterOffscreenDrawing(OffscreenSurface *surface);
void endGraphicPainterOffsetDrawing(OffscreenSurface *surface, int copy);
void clearGraphicPainterOffscreenDrawingArea(OffscreenSurface *surface, Color colour);
void deleteGraphicPainterGDIObjects(OffscreenSurface *surface);
// For whoever releases heap 1: the screen is the target again, no offscreen
// drawing is open, and the built-in font is current (fonts may live in the
// released heap).
void G_resetOffscreenDrawing(void);

// --- Diagnostics ----------------------------------------------------------------------------------
void G_DrawTest(void);
// A white 140 x 102 box at the top right corner with the refresh loop's
// figures: configured and measured period, draw and value times, and the
// automatic counter.
void G_drawDebugBox(void);
