// The hardware layer of this headless library: where a device with display,
// touch, backlight or GPIO hardware would be reached, these stubs answer
// with fixed results and touch nothing.
#pragma once

#include <cstddef>
#include <ctime>

#include "editor/runtime/paintif.h"

struct FontEntry;

int HWL_init(void);   // 0
int HWL_uninit(void); // 0
void HWL_setBacklight(const int *level);
void HWL_setBrightness(const int *level);
// The library never sets the system clock.
void HWL_setDateTime(const struct tm *dateTime);
void IMG_clearCachedBltImages(void);
void IMG_onClearView(void);
void clearCachedBltImages(void);
// The display seam: every text and image output of the raster driver ends
// here. Without an installed seam (the library as the server loads it) a
// text draws nothing, an image draws nothing and counts as drawn, the
// transparent colour is taken unchanged and no image size is known. A null
// member keeps that behaviour for its call.
struct HWL_DisplaySeam {
    void (*drawText)(const char *text, int x, int y, int width, int height, int alignment, Color colour);
    int (*displayImage)(const char *name, int x, int y, int width, int height, int flags, int centreX, int centreY,
                        double angle);
    Color (*transparentColor)(Color colour);
    int (*imageDim)(const char *name, int *width, int *height);
};
// Installs a seam (copied); null removes it.
void HWL_setDisplaySeam(const HWL_DisplaySeam *seam);
void HWL_drawText(const char *text, int x, int y, int width, int height, int alignment, Color colour);
// 1.
int DisplayImage(const char *name, int x, int y, int width, int height, int flags, int centreX, int centreY,
                 double angle);
// 10, and the width and height stay as the caller set them: no image size
// is known here.
int G_GetImageDim(const char *name, int *width, int *height);
Color setActualTransparentColor(Color colour); // the colour unchanged
int write_gpio(const char *port, const char *value); // 0
// The built-in font: "Arial", style 0, 12 pixels high, without glyphs.
FontEntry *FO_getDefaultBuiltInFont(void);
void reloadStartPage(void);
// Hooks of the release of heaps 3 and 4.
void EM_clearAllLogHeap3(void);
void EM_clearAllLogHeap4(void);
// Writes an empty text into the buffer and answers null: captures get no
// name of their own.
char *LOG_composeLogFileName(char *buffer, size_t size, const char *prefix, const char *extension);
// Called before an outside process starts.
void onClosingApp(void);
