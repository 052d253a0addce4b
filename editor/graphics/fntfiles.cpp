#include "editor/graphics/fntfiles.h"

FontEntry *FNT_getFntFontPtr(void) { return nullptr; }
