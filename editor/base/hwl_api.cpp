/*
 * Sends text and image output through a replaceable table of function pointers and answers the
 * other calls with fixed results. Each drawing call tests its own pointer, so a partly filled
 * table works. The table is shared, starts empty and has no lock.
 */
#include "editor/base/hwl_api.h"

#include "editor/graphics/font.h"

namespace {
HWL_DisplaySeam g_displaySeam = {};
} // namespace

// The whole struct is replaced: a null member does not keep the earlier seam's function. The
// functions must stay valid while installed.
void HWL_setDisplaySeam(const HWL_DisplaySeam *seam) { g_displaySeam = seam != nullptr ? *seam : HWL_DisplaySeam{}; }

void HWL_drawText(const char *text, int x, int y, int width, int height, int alignment, Color colour) {
    if (g_displaySeam.drawText != nullptr) g_displaySeam.drawText(text, x, y, width, height, alignment, colour);
}

int DisplayImage(const char *name, int x, int y, int width, int height, int flags, int centreX, int centreY,
                 double angle) {
    if (g_displaySeam.displayImage != nullptr)
        return g_displaySeam.displayImage(name, x, y, width, height, flags, centreX, centreY, angle);
    return 1;
}

int HWL_init(void) { return 0; }
int HWL_uninit(void) { return 0; }
void HWL_setBacklight(const int *) {}
void HWL_setBrightness(const int *) {}
void HWL_setDateTime(const struct tm *) {}
void IMG_clearCachedBltImages(void) {}
void IMG_onClearView(void) {}
void clearCachedBltImages(void) {}
int G_GetImageDim(const char *name, int *width, int *height) {
    if (g_displaySeam.imageDim != nullptr) return g_displaySeam.imageDim(name, width, height);
    return 10;
}

Color setActualTransparentColor(Color colour) {
    if (g_displaySeam.transparentColor != nullptr) return g_displaySeam.transparentColor(colour);
    return colour;
}
int write_gpio(const char *, const char *) { return 0; }
FontEntry *FO_getDefaultBuiltInFont(void) {
    // One static entry serves every call, so callers share it, must not free it, and see each
    // other's changes.
    static char name[] = "Arial";
    static FontEntry font = {name, 0, 12, nullptr};
    return &font;
}
void reloadStartPage(void) {}
void EM_clearAllLogHeap3(void) {}
void EM_clearAllLogHeap4(void) {}

char *LOG_composeLogFileName(char *buffer, size_t size, const char *, const char *) {
    // A buffer of size 0 has no room even for the terminator and is left alone.
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return nullptr;
}

void onClosingApp(void) {}
