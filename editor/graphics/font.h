// The fonts that pages use, the raster driver's current font and the text
// metrics painters lay text out with; the glyph machinery of monochrome
// bitmap fonts. No glyphs are attached to any font here, so a character
// measures 9 pixels and a font's height is its size.
#pragma once

#include <cstdint>

// One glyph: advance width, bytes per bitmap row, the bitmap (height x
// pitch bytes).
struct CharInfo {
    int16_t width;
    int16_t pitch;
    const unsigned char *bitmap;
};

// One glyph range of a font: codes first..last inclusive.
struct FontProperties {
    uint16_t first;
    uint16_t last;
    const CharInfo *infos;
    const FontProperties *next;
    uint16_t reserved;
    int16_t height;
};

// Style bit 4 underlines, bit 8 strikes through; name, style and size make
// a font's identity.
struct FontEntry {
    char *name;
    int16_t style;
    int16_t size;
    const FontProperties *properties; // null: no glyphs
};

inline constexpr int FO_MAX_FONTS = 128;
inline constexpr int16_t FO_STYLE_UNDERLINE = 4;
inline constexpr int16_t FO_STYLE_STRIKEOUT = 8;
extern FontEntry g_fonts[FO_MAX_FONTS];
extern int32_t fcounter;

// Clears the table (the names are released; the default font becomes
// current when a row was).
void FO_init(void);
// The row of that font, added when new; null for a null name. While pages
// are only converted, the built-in font and no new row.
FontEntry *FO_findCorrespondingFont(const char *name, int style, int size);
FontEntry *G_SetFont(FontEntry *font);
FontEntry *G_GetFont(void);
// Null measures as the built-in font.
int FO_GetCharHeight(const FontEntry *font);
int FO_GetUnicodeCharWidth(const FontEntry *font, const char *text, int *bytes);
int G_GetStringWidth(const char *text, int maxWidth);
int FO_GetStringWidth(const FontEntry *font, const char *text);
const FontProperties *getFontProperties(const FontEntry *font, int code);
int convertToCp1252(int code);
// The bitmap of the character at text (owned by the caller, freed with
// FO_CharFree); answers the bytes the character takes, 0 without a bitmap.
int FO_CreateMonoBitmapUnicodeChar(const char *text, unsigned char **bitmap, int *pitch, int *width, int *height,
                                   const FontEntry *font);
unsigned char *FO_CharAlloc(int size);
void FO_CharFree(unsigned char *bitmap);
