// The raster driver: screen geometry, the drawing targets, the clipping list
// and the integer primitives every painter draws with. Pixels are Color
// words written straight into the current target; nothing is ever drawn
// outside it, and while no target exists (the library as the server loads
// it) every primitive draws nothing.
#pragma once

#include <cstdint>

#include "common/uvector.h"
#include "editor/runtime/paintif.h"

// The screen: 1024 x 768 pixels of 32 bits at load; while a temporary
// target is set, that target's size.
extern int32_t g_screenWidth;
extern int32_t g_screenHeight;
extern int32_t g_bitsPerPixel;
extern int32_t g_bytesPerPixel;

// The virtual frame buffer (g_screenWidth x g_screenHeight words), supplied
// by an embedding; null while there is none. The device screen that
// G_flushFrameBuffer copies it to, of the same number of words (rows of
// g_screenHeight words for orientations 1 and 3); null: no copy.
extern Color *pVirtualFrameBuffer;
extern Color *g_deviceScreen;

// The page size (100 x 100 at load) and its freeze flag.
extern int32_t vadWidth;
extern int32_t vadHeight;
extern uint8_t freeze_size;
extern int32_t g_orientation;
// Set: the device screen is cleared at the next copy.
extern int32_t g_invalidate;

// The view offset: the device-screen position of the page origin, negated.
struct ScrollerPoint {
    int16_t x;
    int16_t y;
};
extern ScrollerPoint scroller_point;

// One clipping rectangle; both edges are inclusive (x <= px <= x + width).
struct ClipRect {
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
};

// Wraps a wider intermediate to the 32 bits the coordinates are kept in.
inline int32_t G_wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// --- Geometry, targets and colours --------------------------------------------------------
// Stores the orientation (above 4: 0); 1.
int G_InitGraphDrv(int orientation);
void G_FreeGraphDrv(void);
void G_ReinitView(int width, int height, int orientation);
void G_ChangeOrientation(int orientation);
void G_GetResolution(int *width, int *height);
Color *G_getFrameBufferPtr(void);
// The address of pixel (x, y) of the current target; null outside it.
Color *G_getFrameBufferPtrAt(int x, int y);
// The address of pixel (x, y) when the target, the screen and the clipping
// list admit it; null otherwise.
Color *G_getClippedPixelPtr(int64_t x, int64_t y);
// buffer null: the virtual frame buffer and the size remembered at the
// first switch.
void G_setTemporaryFrameBufferPtr(Color *buffer, int width, int height);
Color *G_getTemporaryFrameBufferPtr(void);
void G_SetSize(int width, int height);
void G_GetSize(int *width, int *height);
void G_GetMinSize(int *width, int *height);
void G_freezeSize(uint8_t flag);
void G_SetBackGroundColor(Color colour);
Color G_GetBackGroundColor(void);
// The colour that clears the device screen: bg_color when set, else the
// page background.
Color G_GetBgColor(void);
void G_Invalidate(void);
void G_setClippingRegionsListPointer(UVector *list);
UVector *G_getClippingRegionsListPointer(void);

// --- Primitives -------------------------------------------------------------------------------
void G_SetPixel(int x, int y, Color colour);
Color G_GetPixel(int x, int y);
void G_DrawLine(int x1, int y1, int x2, int y2, Color colour);
void G_DrawRect(int x, int y, int width, int height, Color colour);
void G_FillRect(int x, int y, int width, int height, Color colour);
void G_ClearRect(int x, int y, int width, int height);
void G_FillRoundRect(int x, int y, int width, int height, int diameter, Color colour);
void G_DrawRoundRect(int x, int y, int width, int height, int diameter, Color colour);
void G_DrawEllipse(int cx, int cy, int rx, int ry, Color colour);
// Midpoint ellipse: vertical spans in fillColour (fill), the outline through
// plot (outline). The radii are 16-bit as every caller passes them.
typedef void (*G_PixelFunction)(int x, int y, Color colour);
void __Ellipse(int cx, int cy, int16_t rx, int16_t ry, uint8_t fill, Color fillColour, uint8_t outline,
               Color outlineColour, G_PixelFunction plot);
void G_FillOval(int cx, int cy, int rx, int ry, Color colour);
void G_DrawPolygon(const int16_t *xs, const int16_t *ys, uint32_t count, int dx, int16_t dy, Color colour);
void G_FillPolygon(const int16_t *xs, const int16_t *ys, uint32_t count, int dx, int16_t dy, Color colour);
int G_SetDirectDrawHDC(void);
void G_DrawXORRect(int handle, int x, int y, int width, int height);
void G_RestoreHDC(int handle);

// --- View ---------------------------------------------------------------------------------------
void G_DrawViewBegin(void);
void G_DrawViewEnd(void);
void G_ClearScreen(void);
// The copy of the virtual frame buffer to the device screen.
void G_flushFrameBuffer(void);
void init_8bpp_color_table(void);
