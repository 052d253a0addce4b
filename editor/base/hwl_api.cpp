#include "editor/base/hwl_api.h"

int HWL_init(void) { return 0; }
int HWL_uninit(void) { return 0; }
void HWL_setBacklight(const int *) {}
void HWL_setBrightness(const int *) {}
void HWL_setDateTime(const struct tm *) {}
void IMG_clearCachedBltImages(void) {}
void IMG_onClearView(void) {}
void clearCachedBltImages(void) {}
int G_GetImageDim(const char *, int *, int *) { return 10; }
Color setActualTransparentColor(Color colour) { return colour; }
int write_gpio(const char *, const char *) { return 0; }
const FontEntry *FO_getDefaultBuiltInFont(void) { return nullptr; }
void reloadStartPage(void) {}
void EM_clearAllLogHeap3(void) {}
void EM_clearAllLogHeap4(void) {}

char *LOG_composeLogFileName(char *buffer, size_t size, const char *, const char *) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return nullptr;
}

void onClosingApp(void) {}
