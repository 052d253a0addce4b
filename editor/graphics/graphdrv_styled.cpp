// Coordinates are computed in 64 bits: pages may carry sizes near the
// 16-bit limits and widths up to 255, and every run is handed to the
// clipping fill in the 32 bits it takes.
#include "editor/graphics/graphdrv_styled.h"

#include <algorithm>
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
