// The font table, text metrics without glyphs and the replacement glyph.
#include "editor/graphics/font.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "editor/base/hwl_api.h"
#include "editor/graphics/fntfiles.h"

namespace {
// Exercises the font table and the monochrome glyph path through the font functions. The tests
// share global state, namely the table g_fonts, its row counter fcounter and the current font, so
// each one starts with a FreshFonts object that resets the table before and after it. Looking up a
// font yields a table row, and that row or null is then handed to the measuring and bitmap calls.
// Fonts without glyph data still have metrics and a replacement box.
struct FreshFonts {
    FreshFonts() { FO_init(); }
    ~FreshFonts() {
        // The table is reset before the current font is put back, so a row selected by the test
        // does not stay current afterwards.
        FO_init();
        G_SetFont(nullptr);
    }
};
} // namespace

TEST(Fonts, TableRowsByNameStyleAndSize) {
    FreshFonts fresh;
    FontEntry *arial = FO_findCorrespondingFont("arial", 0, 12);
    ASSERT_NE(arial, nullptr);
    EXPECT_EQ(arial, &g_fonts[0]);
    EXPECT_EQ(FO_findCorrespondingFont("ARIAL", 0, 12), arial);
    EXPECT_EQ(FO_findCorrespondingFont("", 0, 12), arial);
    // Same name and size but another style, so the lookup adds row 1 instead of returning row 0.
    FontEntry *underlined = FO_findCorrespondingFont("Arial", 4, 12);
    EXPECT_EQ(underlined, &g_fonts[1]);
    EXPECT_EQ(FO_findCorrespondingFont("Arial", 0, 14), &g_fonts[2]);
    EXPECT_EQ(fcounter, 3);
    EXPECT_EQ(FO_findCorrespondingFont(nullptr, 0, 12), nullptr);
    // Each size k is new for the name F, so row k is filled until the table is full. From then on
    // an unknown font gets the last row and fcounter stays at the limit.
    for (int k = 3; k < FO_MAX_FONTS; ++k) ASSERT_EQ(FO_findCorrespondingFont("F", 0, k), &g_fonts[k]);
    EXPECT_EQ(FO_findCorrespondingFont("G", 0, 1), &g_fonts[FO_MAX_FONTS - 1]);
    EXPECT_EQ(fcounter, FO_MAX_FONTS);
    // Rows already there are still found.
    EXPECT_EQ(FO_findCorrespondingFont("f", 0, 50), &g_fonts[50]);
}

TEST(Fonts, CurrentFontAndItsHeight) {
    FreshFonts fresh;
    FontEntry *builtIn = FO_getDefaultBuiltInFont();
    EXPECT_EQ(G_SetFont(nullptr), builtIn);
    EXPECT_EQ(G_GetFont(), builtIn);
    EXPECT_EQ(FO_GetCharHeight(nullptr), 12);
    // A row without glyphs takes its height from the requested size, here 30.
    FontEntry *big = FO_findCorrespondingFont("Courier", 0, 30);
    EXPECT_EQ(G_SetFont(big), big);
    EXPECT_EQ(G_GetFont(), big);
    EXPECT_EQ(FO_GetCharHeight(G_GetFont()), 30);
    EXPECT_EQ(FNT_getFntFontPtr(), nullptr);
}

TEST(Fonts, WidthsWithoutGlyphs) {
    FreshFonts fresh;
    G_SetFont(nullptr);
    // Each character counts 9 here. Three make 27 and a fourth would make 36, over the limit of
    // 30. A limit of exactly 36 still admits all four.
    EXPECT_EQ(G_GetStringWidth("ABCD", 30), 27);
    EXPECT_EQ(G_GetStringWidth("ABCD", 8), 0);
    EXPECT_EQ(G_GetStringWidth("ABCD", 36), 36);
    EXPECT_EQ(G_GetStringWidth(nullptr, 36), 0);
    EXPECT_EQ(FO_GetStringWidth(nullptr, "ab\xE2\x82\xAC"), 27);
    struct Row {
        const char *text;
        int width, bytes;
    } rows[] = {{"\xE2\x82\xAC", 9, 3}, {"\xC3", 9, 1}, {"\xF8", 9, 1}, {"\x80x", 9, 1}, {"A", 9, 1}};
    for (const Row &row : rows) {
        // A start value that no row expects, so a call that leaves the byte count unwritten is
        // noticed.
        int bytes = -5;
        EXPECT_EQ(FO_GetUnicodeCharWidth(nullptr, row.text, &bytes), row.width) << row.text;
        EXPECT_EQ(bytes, row.bytes) << row.text;
    }
    // An invalid lead byte before the end never passes the NUL.
    EXPECT_EQ(FO_GetStringWidth(nullptr, "\xF8"), 9);
    // A cut sequence: each of its bytes measures as one invalid character.
    EXPECT_EQ(G_GetStringWidth("a\xF0\x9F", 100), 27);
}

TEST(Fonts, GlyphRangesAndWindows1252) {
    FreshFonts fresh;
    static const unsigned char box[2] = {0xF0, 0x0F};
    static const CharInfo infos[2] = {{5, 1, box}, {7, 1, box}};
    // Covers codes 0x80 to 0x81, so 0x82 finds no range. The euro sign is U+20AC, decimal 8364,
    // and reaches this range through its conversion to 128.
    static const FontProperties range = {0x80, 0x81, infos, nullptr, 0, 2};
    FontEntry *font = FO_findCorrespondingFont("Glyphs", 0, 2);
    font->properties = &range;
    int bytes = 0;
    EXPECT_EQ(FO_GetUnicodeCharWidth(font, "\xE2\x82\xAC", &bytes), 5); // the euro sign is 0x80
    EXPECT_EQ(convertToCp1252(8364), 128);
    EXPECT_EQ(convertToCp1252(8250), 155);
    EXPECT_EQ(convertToCp1252(8364 + 1), 8365);
    EXPECT_EQ(getFontProperties(font, 0x81), &range);
    EXPECT_EQ(getFontProperties(font, 0x82), nullptr);
    EXPECT_EQ(getFontProperties(nullptr, 0x80), nullptr);
    unsigned char *bitmap = nullptr;
    int pitch = 0, width = 0, height = 0;
    // The return value is the number of text bytes consumed, 3 for the euro sign, not a success
    // flag.
    EXPECT_EQ(FO_CreateMonoBitmapUnicodeChar("\xE2\x82\xAC", &bitmap, &pitch, &width, &height, font), 3);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(pitch, 1);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(bitmap[0], 0xF0);
    EXPECT_EQ(bitmap[1], 0x0F);
    FO_CharFree(bitmap);
    // Takes the test's own range out of the shared table row.
    font->properties = nullptr;
}

TEST(Fonts, ReplacementGlyphWithUnderlineAndStrikeThrough) {
    FreshFonts fresh;
    struct Row {
        int style;
        int fullRow, emptyRow;
    } rows[] = {{4, 14, 8}, {8, 8, 14}};
    for (const Row &row : rows) {
        const FontEntry *font = FO_findCorrespondingFont("Arial", row.style, 12);
        unsigned char *bitmap = nullptr;
        int pitch = 0, width = 0, height = 0;
        ASSERT_EQ(FO_CreateMonoBitmapUnicodeChar("\xE2\x82\xAC", &bitmap, &pitch, &width, &height, font), 3);
        EXPECT_EQ(pitch, 2);
        EXPECT_EQ(width, 9);
        EXPECT_EQ(height, 15);
        std::string rowsText;
        for (int y = 0; y < height; ++y) {
            char cell[8];
            std::snprintf(cell, sizeof cell, "%02X%02X ", bitmap[2 * y], bitmap[2 * y + 1]);
            rowsText += cell;
        }
        std::string want;
        for (int y = 0; y < 15; ++y) {
            // The full line is tested first because for style 8 it falls on row 8, inside the box,
            // and replaces the sides 4100 there. 7F00 sets columns 1 to 7, 4100 columns 1 and 7.
            const char *cell = y == row.fullRow ? "FFFF " : (y == 4 || y == 11) ? "7F00 " : (y >= 5 && y <= 10) ? "4100 " : "0000 ";
            want += cell;
        }
        EXPECT_EQ(rowsText, want) << "style " << row.style;
        FO_CharFree(bitmap);
    }
    // Starts as a non-null value to show that the call itself writes null when it makes no bitmap.
    unsigned char *bitmap = reinterpret_cast<unsigned char *>(1);
    EXPECT_EQ(FO_CreateMonoBitmapUnicodeChar("", &bitmap, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(FO_CreateMonoBitmapUnicodeChar("\xF8", &bitmap, nullptr, nullptr, nullptr, nullptr), 1);
    FO_CharFree(bitmap);
}
