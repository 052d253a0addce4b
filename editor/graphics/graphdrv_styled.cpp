// Coordinates are computed in 64 bits: pages may carry sizes near the
// 16-bit limits and widths up to 255, and every run is handed to the
// clipping fill in the 32 bits it takes.
#include "editor/graphics/graphdrv_styled.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>

#include "editor/graphics/graphdrv.h"

namespace {

// The dash pattern of a style along one edge.
struct EdgePattern {
    int64_t dash;  // D
    int64_t dot;   // length of the dots of the combined patterns
    int64_t gap;   // after every run of a combined pattern
    int count;     // n: 1 plain runs, 2 dash-dot, 3 dash-dot-dot
};

EdgePattern patternOf(int style, int64_t lw, int64_t longerSide) {
    switch (style) {
    case 1: return {6 * lw, 2 * lw, lw + 1, 1};
    case 2: return {2 * lw, 2 * lw, lw + 1, 1};
    case 3: return {6 * lw, 2 * lw, lw + 1, 2};
    case 4: return {6 * lw, 2 * lw, lw + 1, 3};
    default: return {longerSide, 2 * lw, lw + 1, 1};
    }
}

// Calls run(start, length) for every run of the pattern along an edge of
// the given length, the pattern starting at 0.
template <typename Run> void forEachRun(const EdgePattern &p, int64_t length, Run run) {
    int64_t at = 0;
    for (int64_t k = 0; at < length; ++k) {
        const int64_t want = p.count == 1 || k % p.count == 0 ? p.dash : p.dot;
        const int64_t len = std::min(want, length - at);
        run(at, len);
        at += len + (p.count == 1 ? p.dash + 1 : p.gap);
    }
}

void fill(int64_t x, int64_t y, int64_t width, int64_t height, Color colour) {
    G_FillRect(G_wrap32(x), G_wrap32(y), G_wrap32(width), G_wrap32(height), colour);
}

} // namespace

void G_DrawRect2(int x, int y, int width, int height, Color colour, int style, int lineWidth) {
    if (width <= 0 || height <= 0 || style == G_STYLE_NONE) return;
    const int64_t lw = lineWidth == 0 ? 1 : lineWidth;
    if (style == 0 && lw == 1) {
        G_DrawRect(x, y, width, height, colour);
        return;
    }
    if (lw < 0) return; // no band has a thickness
    const int64_t X = x, Y = y, W = width, H = height;
    const EdgePattern p = patternOf(style, lw, std::max(W, H));
    forEachRun(p, W, [&](int64_t at, int64_t len) {
        fill(X + at, Y, len, lw, colour);
        fill(X + at, Y + H - lw, len, lw, colour);
    });
    forEachRun(p, H, [&](int64_t at, int64_t len) {
        fill(X, Y + at, lw, len, colour);
        fill(X + W - lw, Y + at, lw, len, colour);
    });
    fill(X + W - lw, Y + H - lw, lw, lw, colour);
}

namespace {

int isqrt(int64_t v) { return v <= 0 ? 0 : static_cast<int>(std::sqrt(static_cast<double>(v))); }

// One column of a ring: its two edge pixels, then toward the centre while
// the rows still map back to this column.
void ovalColumn(int cx, int cy, int a, int b, int x, Color colour) {
    const int y = static_cast<int>(static_cast<int64_t>(b) * isqrt(static_cast<int64_t>(a) * a - static_cast<int64_t>(x) * x) / a);
    G_SetPixel(cx + x, cy + y, colour);
    G_SetPixel(cx + x, cy - y, colour);
    for (int q = y - 1; std::abs(q) < b; --q) {
        const int64_t back = static_cast<int64_t>(a) * isqrt(static_cast<int64_t>(b) * b - static_cast<int64_t>(q) * q) / b;
        if (back != std::abs(x)) break;
        G_SetPixel(cx + x, cy + q, colour);
        G_SetPixel(cx + x, cy - q, colour);
    }
}

} // namespace

void drawOval2(int cx, int cy, int rx, int ry, Color colour, int style, int lineWidth) {
    if (style == G_STYLE_NONE) return;
    if (lineWidth < 1) lineWidth = 1; // width 0 draws as width 1
    if (style == 3) style = 2;
    if (style == 4) style = 1;
    if (style == 0 && lineWidth == 1) {
        G_DrawEllipse(cx, cy, rx, ry, colour);
        return;
    }
    int64_t P = 0;
    if (style == 0)
        P = 4 * static_cast<int64_t>(std::max(rx, ry));
    else if (style == 1)
        P = 6 * static_cast<int64_t>(lineWidth);
    else if (style == 2)
        P = lineWidth;
    if (ry <= 0 || rx < 1) return;
    for (int k = 0; k < lineWidth && k < ry && k != rx; ++k) {
        const int a = rx - k, b = ry - k;
        bool drawing = true;
        int64_t left = P / 2 + 1;
        for (int x = a; x >= -a; --x) {
            if (drawing) ovalColumn(cx, cy, a, b, x, colour);
            if (--left > 0) continue;
            drawing = !drawing;
            left = P + 1; // a gap of the columns within P of its first, then a run of P + 1
        }
    }
}

void G_Ellipse2(int x, int y, int width, int height, int fill, Color fillColour, int border, Color borderColour,
                int style, int lineWidth) {
    const int ry = height >> 1, rx = width >> 1;
    if (rx <= 0 || ry <= 0) return;
    const int cx = x + rx, cy = y + ry;
    if (style == G_STYLE_NONE) border = 0;
    if (border != 0 && (style != 0 || lineWidth > 1)) {
        if (fill != 0)
            __Ellipse(cx, cy, static_cast<int16_t>(std::min(rx, 32767)), static_cast<int16_t>(std::min(ry, 32767)), 1,
                      fillColour, 0, 0, G_SetPixel);
        drawOval2(cx, cy, rx, ry, borderColour, style, lineWidth);
        return;
    }
    __Ellipse(cx, cy, static_cast<int16_t>(std::min(rx, 32767)), static_cast<int16_t>(std::min(ry, 32767)),
              fill != 0 ? 1 : 0, fillColour, border != 0 ? 1 : 0, borderColour, G_SetPixel);
}
