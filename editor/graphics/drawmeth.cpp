// The decorations hold no state; coordinates are computed in 64 bits and
// kept in the 32 (or, for polygon vertices, 16) bits the primitives take.
#include "editor/graphics/drawmeth.h"

#include <algorithm>
#include <cstdint>

#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv2.h"

namespace {

constexpr Color kWhite = 0xFFFFFF;
constexpr Color kGrey = 0xBEBEBE;
constexpr Color kLightGrey = 0xD3D3D3;

// Takes 64-bit coordinates so that sums such as x + width - 2 cannot overflow before G_wrap32
// reduces them to what G_DrawLine accepts.
void line(int64_t x1, int64_t y1, int64_t x2, int64_t y2, Color colour) {
    G_DrawLine(G_wrap32(x1), G_wrap32(y1), G_wrap32(x2), G_wrap32(y2), colour);
}

void triangle(bool filled, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x3, int64_t y3, Color colour) {
    const int16_t xs[3] = {static_cast<int16_t>(x1), static_cast<int16_t>(x2), static_cast<int16_t>(x3)};
    const int16_t ys[3] = {static_cast<int16_t>(y1), static_cast<int16_t>(y2), static_cast<int16_t>(y3)};
    if (filled) {
        G_FillPolygon(xs, ys, 3, 0, 0, colour);
    } else {
        G_DrawPolygon(xs, ys, 3, 0, 0, colour);
    }
}

} // namespace

void DM_DrawButton(int pressed, int x, int y, int width, int height, int border, Color frameColour) {
    // The inner frame needs at least 3 pixels each way; a smaller button draws nothing, not even
    // its outer border.
    if (width <= 2 || height <= 2) return;
    if (border > 0) G_DrawRect(x, y, width, height, frameColour);
    const int64_t X = x, Y = y;
    // A pressed button gets one even grey inner frame. A released one gets white top and left
    // edges and grey bottom and right edges, which makes it look raised.
    if (pressed != 0) {
        G_DrawRect(G_wrap32(X + 1), G_wrap32(Y + 1), width - 2, height - 2, kGrey);
        return;
    }
    line(X + 1, Y + 1, X + width - 2, Y + 1, kWhite);
    line(X + 1, Y + 1, X + 1, Y + height - 2, kWhite);
    line(X + width - 2, Y + 2, X + width - 2, Y + height - 2, kGrey);
    line(X + 2, Y + height - 2, X + width - 3, Y + height - 2, kGrey);
}

void DM_DrawEditField(const char *text, int x, int y, int width, int height, Color textColour) {
    const int64_t X = x, Y = y;
    // The text is drawn before the size test, so a field too small for its frame still shows its
    // text; otherwise the frame lines are drawn over it.
    if (text != nullptr && text[0] != '\0') G_DrawText(text, G_wrap32(X + 3), G_wrap32(Y + 10), width, height, 0, textColour);
    if (width <= 2 || height <= 2) return;
    line(X, Y, X + width - 2, Y, kGrey);
    line(X, Y, X, Y + height - 2, kGrey);
    line(X + 1, Y + 1, X + width - 3, Y + 1, 0);
    line(X + 1, Y + 1, X + 1, Y + height - 3, 0);
    line(X + 1, Y + height - 2, X + width - 2, Y + height - 2, kLightGrey);
    line(X + width - 2, Y + 1, X + width - 2, Y + height - 3, kLightGrey);
    line(X, Y + height - 1, X + width - 1, Y + height - 1, kWhite);
    line(X + width - 1, Y, X + width - 1, Y + height - 1, kWhite);
}

void DM_DrawScrollSymbol(int symbol, int x, int y, int width, int height, Color colour, int inset) {
    if (symbol != 107 && symbol != 108) return;
    int64_t L = static_cast<int64_t>(width) - 2 * static_cast<int64_t>(inset);
    if (L % 2 == 0) --L;
    const int64_t n = L / 2 + 1;
    if (n <= 0) return;
    const int64_t x0 = static_cast<int64_t>(x) + inset;
    const int64_t mid = static_cast<int64_t>(y) + (height >> 1);
    // Line i lies on row first + direction * i; only rows on the screen are
    // walked.
    const int64_t first = symbol == 107 ? mid + n / 2 - 1 : mid - n / 2;
    // Symbol 107 starts with its base below the middle and walks up, 108 starts above and walks
    // down. For n 6 both cover mid - 3 to mid + 2.
    const int64_t direction = symbol == 107 ? -1 : 1;
    const int64_t H = g_screenHeight;
    int64_t from = 0, to = n - 1;
    // Solves 0 <= first + direction * i <= H - 1 for i, so a symbol far off the screen costs no
    // loop turns.
    if (direction > 0) {
        from = std::max<int64_t>(from, -first);
        to = std::min<int64_t>(to, H - 1 - first);
    } else {
        from = std::max<int64_t>(from, first - (H - 1));
        to = std::min<int64_t>(to, first);
    }
    for (int64_t i = from; i <= to; ++i) {
        const int64_t row = first + direction * i;
        line(x0 + i, row, x0 + L - 1 - i, row, colour);
    }
}

int DM_DrawSymbolB(int symbol, int x, int y, int width, int height, Color colour, int inset) {
    if (symbol > 99) {
        DM_DrawScrollSymbol(symbol, x, y, width, height, colour, inset);
        return 0;
    }
    // s is the side of the square less one, used as the offset of its far edge. A 30 by 20 box
    // gives s 19, and bx moves right by (30 - 19) / 2 = 5 to centre it.
    const int64_t s = static_cast<int16_t>(std::min<int64_t>(width, height) - 1);
    int64_t bx = x, by = y;
    if (width > height) {
        bx += (width - s) / 2;
    } else {
        by += (height - s) / 2;
    }
    const int64_t d = inset, h = s / 2;
    switch (symbol) {
    case 5:
    case 9: triangle(symbol == 5, bx + d, by + d, bx + s - d, by + h, bx + d, by + s - d, colour); break;
    case 10: triangle(false, bx + s - d, by + d, bx + d, by + h, bx + s - d, by + s - d, colour); break;
    case 7:
    case 11: triangle(symbol == 7, bx + d, by + s - d, bx + h, by + d, bx + s - d, by + s - d, colour); break;
    case 8:
    case 12: triangle(symbol == 8, bx + d, by + d, bx + h, by + s - d, bx + s - d, by + d, colour); break;
    case 15:
        G_FillRect(G_wrap32(bx + d), G_wrap32(by + d), G_wrap32(s - 2 * d), G_wrap32(s - 2 * d), colour);
        break;
    case 16: {
        const int64_t inner = s - 2 * d;
        G_FillRect(G_wrap32(bx + d), G_wrap32(by + d), G_wrap32(inner / 3), G_wrap32(inner), colour);
        // The two bars and the gap each take a third of the inner square: for inner 12 the bars
        // are 4 wide and start at 0 and 8.
        G_FillRect(G_wrap32(bx + d + 2 * inner / 3), G_wrap32(by + d), G_wrap32(inner / 3), G_wrap32(inner), colour);
        break;
    }
    case 21: {
        const int64_t r = (s - 2 * d + 2) / 2;
        G_FillOval(G_wrap32(bx + d + r), G_wrap32(by + d + r), G_wrap32(r), G_wrap32(r), colour);
        line(bx + h - d, by + d + 1, bx + h - d, by + s - d - 1, kWhite);
        break;
    }
    default: break;
    }
    return 0;
}

int DM_DrawSymbol(int symbol, int x, int y, int width, int height, Color colour) {
    return DM_DrawSymbolB(symbol, x, y, width, height, colour, 0);
}
