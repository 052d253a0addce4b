// Colour texts of sources and settings.
#include "editor/graphics/graphdrv.h"
#include "editor/runtime/paintif.h"

#include <gtest/gtest.h>

// Feeds getColorFromString hex texts, plain numbers and comma lists, and checks that a refused
// text returns 0 and leaves the colour alone.
TEST(LvlColors, ColourTexts) {
    struct Row {
        const char *text;
        int result;
        Color colour; // when read
    } rows[] = {
        {"#102030", 1, 0x302010u},   {"#aBcDeF99", 1, 0xEFCDABu}, {"#10203", 0, 0},  {"#1020 3040", 0, 0},
        {"#", 0, 0},                 {"16711935", 1, 16711935u},  {"4294967296000", 1, 0xFFFFFFFFu},
        {"0,255,0", 1, 0x00FF00u},   {"1,2,300", 1, 0x2C0201u},   {" 1, 2, 3", 1, 0x030201u},
        {"1,2", 0, 0},               {"1,,2", 0, 0},              {"", 0, 0},        {"red", 0, 0},
        {"-1", 0, 0},
    };
    // The first hex pair is the lowest byte, so #102030 gives 0x302010, and digits after the sixth
    // are ignored. Too large a number stops at 0xFFFFFFFF. A list part keeps its low byte: 300 is
    // 0x12C and gives 0x2C.
    for (const Row &row : rows) {
        Color colour = 0xDEADBEEFu;
        EXPECT_EQ(getColorFromString(&colour, row.text), row.result) << row.text;
        EXPECT_EQ(colour, row.result != 0 ? row.colour : 0xDEADBEEFu) << row.text;
    }
    EXPECT_EQ(getColorFromString(nullptr, "#102030"), 0);
    Color colour = 7;
    EXPECT_EQ(getColorFromString(&colour, nullptr), 0);
    // A plain number keeps its top byte only while pixels are 4 bytes.
    g_bytesPerPixel = 3;
    // 4278190335 is 0xFF0000FF.
    EXPECT_EQ(getColorFromString(&colour, "4278190335"), 1);
    EXPECT_EQ(colour, 0x0000FFu);
    g_bytesPerPixel = 4;
    EXPECT_EQ(getColorFromString(&colour, "4278190335"), 1);
    EXPECT_EQ(colour, 0xFF0000FFu);
}
