// The font table lives for the run: pages add rows, nothing removes them.
// Names are copied to the process heap, since the page heaps are released
// and rewound under the rows.
#include "editor/graphics/font.h"

#include <cstdlib>
#include <cstring>

#include "common/codepage.h"
#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/hwl_api.h"
#include "editor/runtime/container.h"

FontEntry g_fonts[FO_MAX_FONTS];
int32_t fcounter = 0;

namespace {

FontEntry *g_pFont = nullptr;

// The replacement glyph: an empty box 7 pixels wide and 8 rows high.
const unsigned char char_not_found_data[30] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0, 0x41, 0, 0x41, 0, 0x41, 0, 0x41, 0, 0x41, 0, 0x41, 0, 0x7F, 0, 0, 0, 0, 0, 0, 0,
};
const CharInfo char_not_found_Infos[1] = {{9, 2, char_not_found_data}};
const FontProperties char_not_found_Properties = {0x80, 0x80, char_not_found_Infos, nullptr, 0, 15};

constexpr int kNoGlyphWidth = 9;

const FontEntry *orDefault(const FontEntry *font) { return font != nullptr ? font : FO_getDefaultBuiltInFont(); }

// Decodes the character at text: its code (after the Windows-1252 step), or
// -1 for an invalid lead byte, which takes one byte; *bytes gets the count.
int decode(const char *text, int *bytes) {
    int count = 0;
    int code = getUnicodeFromUTF8(text, &count);
    if (code < 0) {
        *bytes = 1;
        return -1;
    }
    *bytes = count;
    return code > 401 ? convertToCp1252(code) : code;
}

} // namespace

void FO_init(void) {
    for (FontEntry &row : g_fonts) {
        if (g_pFont == &row) g_pFont = nullptr;
        std::free(row.name);
        row = FontEntry{};
    }
    fcounter = 0;
}

FontEntry *FO_findCorrespondingFont(const char *name, int style, int size) {
    if (name == nullptr) {
        err_append(0, "Error: FO_findCorrespondingFont name pointer is NULL\n", nullptr);
        return nullptr;
    }
    if (CO_checkIfITQ() != 0) return FO_getDefaultBuiltInFont();
    const char *wanted = name[0] != '\0' ? name : "Arial";
    const int16_t wantedStyle = static_cast<int16_t>(style), wantedSize = static_cast<int16_t>(size);
    for (FontEntry &row : g_fonts) {
        if (row.name == nullptr || (row.size == 0 && row.name[0] == '\0')) break;
        if (row.size == wantedSize && row.style == wantedStyle && stringicmp(row.name, wanted) != 0) return &row;
    }
    if (fcounter >= FO_MAX_FONTS) {
        err_append(0, "Error: Too many fonts in project\n", nullptr);
        return &g_fonts[FO_MAX_FONTS - 1];
    }
    FontEntry &row = g_fonts[fcounter++];
    row.properties = nullptr;
    row.size = wantedSize;
    row.style = wantedStyle;
    row.name = strdup(wanted);
    return &row;
}

FontEntry *G_SetFont(FontEntry *font) {
    g_pFont = font != nullptr ? font : FO_getDefaultBuiltInFont();
    return g_pFont;
}

FontEntry *G_GetFont(void) {
    if (g_pFont == nullptr) g_pFont = FO_getDefaultBuiltInFont();
    return g_pFont;
}

int FO_GetCharHeight(const FontEntry *font) { return orDefault(font)->size; }

const FontProperties *getFontProperties(const FontEntry *font, int code) {
    if (font == nullptr) return nullptr;
    for (const FontProperties *range = font->properties; range != nullptr; range = range->next)
        if (code >= range->first && code <= range->last) return range;
    return nullptr;
}

int FO_GetUnicodeCharWidth(const FontEntry *font, const char *text, int *bytes) {
    int count = 0;
    const int code = text != nullptr ? decode(text, &count) : 0;
    if (bytes != nullptr) *bytes = count;
    if (code < 0) return kNoGlyphWidth;
    const FontProperties *range = getFontProperties(orDefault(font), code);
    if (range == nullptr) return kNoGlyphWidth;
    return range->infos[code - range->first].width;
}

int G_GetStringWidth(const char *text, int maxWidth) {
    if (text == nullptr) return 0;
    const FontEntry *font = G_GetFont();
    int sum = 0;
    while (*text != '\0') {
        int bytes = 0;
        const int width = FO_GetUnicodeCharWidth(font, text, &bytes);
        if (static_cast<int64_t>(sum) + width > maxWidth) break;
        sum += width;
        text += bytes > 0 ? bytes : 1;
    }
    return sum;
}

int FO_GetStringWidth(const FontEntry *font, const char *text) {
    if (text == nullptr) return 0;
    int64_t sum = 0;
    while (*text != '\0') {
        int bytes = 0;
        sum += FO_GetUnicodeCharWidth(font, text, &bytes);
        text += bytes > 0 ? bytes : 1;
    }
    return static_cast<int>(sum);
}

int convertToCp1252(int code) {
    static const struct {
        int code;
        int byte;
    } kMap[] = {{8364, 128}, {8218, 130}, {402, 131},  {8222, 132}, {8230, 133}, {8224, 134}, {8225, 135},
                {710, 136},  {8240, 137}, {8249, 139}, {8216, 145}, {8217, 146}, {8220, 147}, {8221, 148},
                {8226, 149}, {8211, 150}, {8212, 151}, {732, 152},  {8482, 153}, {8250, 155}};
    for (const auto &row : kMap)
        if (row.code == code) return row.byte;
    return code;
}

int FO_CreateMonoBitmapUnicodeChar(const char *text, unsigned char **bitmap, int *pitch, int *width, int *height,
                                   const FontEntry *font) {
    if (bitmap != nullptr) *bitmap = nullptr;
    if (text == nullptr || text[0] == '\0' || bitmap == nullptr) return 0;
    font = orDefault(font);
    int bytes = 0;
    const int code = decode(text, &bytes);
    const FontProperties *range = code >= 0 ? getFontProperties(font, code) : nullptr;
    const CharInfo *glyph;
    size_t copyBytes;
    if (range == nullptr) {
        range = &char_not_found_Properties;
        glyph = &char_not_found_Infos[0];
        copyBytes = sizeof char_not_found_data;
    } else {
        glyph = &range->infos[code - range->first];
        copyBytes = static_cast<size_t>(glyph->pitch > 0 ? glyph->pitch : 0) *
                    static_cast<size_t>(range->height > 0 ? range->height : 0);
    }
    const int rowBytes = glyph->pitch > 0 ? glyph->pitch : 0;
    const int rows = range->height > 0 ? range->height : 0;
    const int size = rowBytes * rows;
    unsigned char *out = FO_CharAlloc(size > 0 ? size : 1);
    if (out == nullptr) return 0;
    std::memset(out, 0, static_cast<size_t>(size > 0 ? size : 1));
    if (glyph->bitmap != nullptr && size > 0)
        std::memcpy(out, glyph->bitmap, copyBytes < static_cast<size_t>(size) ? copyBytes : static_cast<size_t>(size));
    if (rows > 0 && (font->style & FO_STYLE_UNDERLINE) != 0) std::memset(out + (rows - 1) * rowBytes, 0xFF, rowBytes);
    // A glyph of one row has no row below its middle to strike.
    if (rows > 1 && (font->style & FO_STYLE_STRIKEOUT) != 0)
        std::memset(out + (rows - rows / 2) * rowBytes, 0xFF, rowBytes);
    *bitmap = out;
    if (pitch != nullptr) *pitch = rowBytes;
    if (width != nullptr) *width = glyph->width;
    if (height != nullptr) *height = rows;
    return bytes;
}

unsigned char *FO_CharAlloc(int size) {
    return size > 0 ? static_cast<unsigned char *>(std::malloc(static_cast<size_t>(size))) : nullptr;
}

void FO_CharFree(unsigned char *bitmap) { std::free(bitmap); }
