// The raster driver: screen geometry, the drawing targets and the driver's
// start.
#pragma once

#include <cstdint>

#include "editor/runtime/paintif.h"

// The screen: 1024 x 768 pixels of 32 bits.
extern int32_t g_screenWidth;
extern int32_t g_screenHeight;
extern int32_t g_bitsPerPixel;
extern int32_t g_bytesPerPixel;

// Stores the orientation (0..4); 1 when the driver is ready.
int G_InitGraphDrv(int orientation);
void G_FreeGraphDrv(void);
// The page background.
void G_SetBackGroundColor(Color colour);
