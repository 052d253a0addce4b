// 3D frames, scroll triangles and symbols, pixel for pixel.
#include "editor/graphics/drawmeth.h"

#include <gtest/gtest.h>

#include "raster_test_util.h"

using namespace rastertest;
using Rows = std::map<int, std::vector<std::pair<int, int>>>;

namespace {
// The grid has one string per pixel row, and the legend gives the colours its letters stand for.
// compare() returns an empty string on a match, otherwise the text shown with the failure.
void expectGrid(const Canvas &canvas, const std::vector<std::string> &want, const std::string &name,
                const std::map<char, Color> &legend = {}) {
    const std::string failure = compare(canvas, want, name, legend);
    EXPECT_EQ(failure, "") << failure;
}
} // namespace

TEST(DrawHelpers, ScrollTriangles) {
    {
        Canvas canvas(10, 10);
        // The base is 9 pixels wide, 0 to 8, and loses one pixel per side and row until a single
        // one is left at x 4. Symbol 108 is the same triangle pointing down.
        DM_DrawScrollSymbol(107, 0, 0, 10, 10, kInk, 0);
        expectGrid(canvas, gridOf(10, 10, {{6, {{0, 8}}}, {5, {{1, 7}}}, {4, {{2, 6}}}, {3, {{3, 5}}}, {2, {{4, 4}}}}), "scroll_up");
    }
    {
        Canvas canvas(10, 10);
        DM_DrawScrollSymbol(108, 0, 0, 10, 10, kInk, 0);
        expectGrid(canvas, gridOf(10, 10, {{3, {{0, 8}}}, {4, {{1, 7}}}, {5, {{2, 6}}}, {6, {{3, 5}}}, {7, {{4, 4}}}}), "scroll_down");
    }
    Canvas canvas(10, 10);
    // Symbol 106 draws nothing here, and neither may the calls below, the last with coordinates
    // near the limits of 32 bits.
    DM_DrawScrollSymbol(106, 0, 0, 10, 10, kInk, 0);
    DM_DrawScrollSymbol(107, 0, 0, 10, 10, kInk, 6); // no base left
    DM_DrawScrollSymbol(107, 0, -2000000000, 2000000000, 2000000000, kInk, -2000000000);
    expectGrid(canvas, gridOf(10, 10, {}), "scroll_nothing");
}

TEST(DrawHelpers, ButtonFrames) {
    const std::map<char, Color> legend = {{'F', 0x00000011}, {'W', 0xFFFFFF}, {'G', 0xBEBEBE}};
    {
        Canvas canvas(10, 6);
        // Raised: white on the top and left, grey on the bottom and right, inside a frame of the
        // given colour.
        DM_DrawButton(0, 0, 0, 10, 6, 1, 0x00000011);
        expectGrid(canvas,
                   {"FFFFFFFFFF", "FWWWWWWWWF", "FW......GF", "FW......GF", "FWGGGGGGGF", "FFFFFFFFFF"},
                   "button_raised", legend);
    }
    {
        Canvas canvas(10, 6);
        // Pressed: grey on all four sides. Without the frame its outermost ring is left untouched,
        // not filled.
        DM_DrawButton(1, 0, 0, 10, 6, 0, 0x00000011);
        expectGrid(canvas,
                   {"..........", ".GGGGGGGG.", ".G......G.", ".G......G.", ".GGGGGGGG.", ".........."},
                   "button_pressed", legend);
    }
    Canvas canvas(10, 6);
    // A width or height of 2 leaves no room inside the frame, so nothing at all is drawn.
    DM_DrawButton(0, 0, 0, 2, 6, 1, kInk);
    DM_DrawButton(0, 0, 0, 10, 2, 1, kInk);
    expectGrid(canvas, gridOf(10, 6, {}), "button_too_small");
}

TEST(DrawHelpers, EditFieldFrame) {
    const std::map<char, Color> legend = {{'K', 0}, {'W', 0xFFFFFF}, {'G', 0xBEBEBE}, {'L', 0xD3D3D3}};
    Canvas canvas(6, 5);
    DM_DrawEditField("", 0, 0, 6, 5, kInk);
    // Two rings, each with its dark colour on the top and left; the light colour takes the top
    // right and bottom left corners. The inside is not filled.
    expectGrid(canvas, {"GGGGGW", "GKKKLW", "GK..LW", "GLLLLW", "WWWWWW"}, "edit_field", legend);
}

TEST(DrawHelpers, SymbolsInTheirSquare) {
    {
        Canvas canvas(30, 10);
        // The symbol uses a square as high as the box and centred in it, so its left edge is (30 -
        // 10) / 2 = 10 and the block starts at 11.
        EXPECT_EQ(DM_DrawSymbolB(15, 0, 0, 30, 10, kInk, 1), 0);
        Rows stop;
        for (int y = 1; y <= 7; ++y) stop[y] = {{11, 17}};
        expectGrid(canvas, gridOf(30, 10, stop), "symbol_stop");
    }
    {
        Canvas canvas(30, 10);
        DM_DrawSymbolB(108, 0, 0, 10, 10, kInk, 0);
        expectGrid(canvas, gridOf(30, 10, {{3, {{0, 8}}}, {4, {{1, 7}}}, {5, {{2, 6}}}, {6, {{3, 5}}}, {7, {{4, 4}}}}),
                   "symbol_scroll");
    }
    // Every symbol of the table stays inside its box.
    for (int symbol : {5, 7, 8, 9, 10, 11, 12, 16, 21, 40}) {
        Canvas canvas(40, 30);
        DM_DrawSymbol(symbol, 5, 5, 20, 20, kInk);
        int inside = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                if (canvas.at(x, y) == kFill) continue;
                // The record circle's radius (s + 2) / 2 reaches one column
                // past the square.
                const int right = symbol == 21 ? 25 : 24;
                EXPECT_TRUE(x >= 5 && x <= right && y >= 5 && y < 25) << "symbol " << symbol << " at " << x << "," << y;
                ++inside;
            }
        // Number 40 is not in the table and must leave the canvas untouched; the others must draw
        // at least one pixel, or the bounds check would pass on nothing.
        EXPECT_EQ(inside > 0, symbol != 40) << "symbol " << symbol;
    }
}
