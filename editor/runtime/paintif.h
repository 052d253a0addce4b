// Painter interface of the VAD reader: the colour type of pages and
// painters, and the colour texts of sources and settings.
#pragma once

#include <cstdint>

// 0x00BBGGRR: red in the low byte.
typedef uint32_t Color;

// 1 and the colour for "#RRGGBB" (at least six hexadecimal digits after
// '#'), a decimal number (the colour itself; its top byte cleared unless the
// raster driver works with 4 bytes per pixel) or "r,g,b" (each taken modulo
// 256); 0, the colour untouched, for any other text or none.
int getColorFromString(Color *color, const char *text);
