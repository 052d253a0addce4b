// Stand-ins for the graphics driver until it is written; its header
// declares them. The driver starts with the fixed screen.
#include "editor/graphics/graphdrv.h"

int32_t g_screenWidth = 1024;
int32_t g_screenHeight = 768;
int32_t g_bitsPerPixel = 32;
int32_t g_bytesPerPixel = 4;

int G_InitGraphDrv(int) { return 1; }
void G_FreeGraphDrv(void) {}
void G_SetBackGroundColor(Color) {}
