// Coordinates are computed in 64 bits: pages may carry sizes near the
// 16-bit limits and widths up to 255, and every run is handed to the
// clipping fill in the 32 bits it takes.
#include "editor/graphics/graphdrv_styled.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>

#include "editor/graphics/graphdrv.h"

int G_lineWidth(int width) { return std::clamp(width, 1, 255); }

// A double holds only 53 bits, so the rounded root of a large v can be off by one or more; the two
// loops walk it to the largest r with r * r <= v. For v = 24 the root 4.89 is cut to 4, and 16 <=
// 24 < 25 confirms it.
int64_t G_isqrt(int64_t v) {
    if (v <= 0) return 0;
    auto r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

namespace {

// The dash pattern of a style along one edge.
struct EdgePattern {
    // With count 1 the gap is derived from this field as dash + 1, and neither dot nor gap is
    // read.
    int64_t dash;  // D
    int64_t dot;   // length of the dots of the combined patterns
    int64_t gap;   // after every run of a combined pattern
    int count;     // n: 1 plain runs, 2 dash-dot, 3 dash-dot-dot
};

// Lengths grow with the line width: style 3 at width 2 gives dashes of 12, dots of 4 and gaps of
// 3. The default takes the longer side as its dash, so one run covers either edge and the outline
// comes out solid.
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
    // The last run is cut to the edge and a length of 0 or less gives none. The loop ends only
    // because runs and gaps are positive. Style 1 at width 1 on a length of 20 runs over 0..5 and
    // 13..18; style 3 gives 0..5, 8..9, 12..17 and so on, a dash wherever k is a multiple of
    // count.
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
    const int64_t lw = G_lineWidth(lineWidth);
    if (style == 0 && lw == 1) {
        G_DrawRect(x, y, width, height, colour);
        return;
    }
    const int64_t X = x, Y = y, W = width, H = height;
    const EdgePattern p = patternOf(style, lw, std::max(W, H));
    // Opposite edges get the same runs, so their dashes face each other. The far edge starts lw
    // before the end of the box, which keeps the thickness inside it.
    forEachRun(p, W, [&](int64_t at, int64_t len) {
        fill(X + at, Y, len, lw, colour);
        fill(X + at, Y + H - lw, len, lw, colour);
    });
    forEachRun(p, H, [&](int64_t at, int64_t len) {
        fill(X, Y + at, lw, len, colour);
        fill(X + W - lw, Y + at, lw, len, colour);
    });
    // The pattern starts with a dash at the top left but may end in a gap at the far ends; this
    // square closes the bottom right corner whatever the pattern leaves there.
    fill(X + W - lw, Y + H - lw, lw, lw, colour);
}

namespace {

int isqrt(int64_t v) { return static_cast<int>(G_isqrt(v)); }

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
    lineWidth = G_lineWidth(lineWidth);
    // The combined patterns have no form of their own on an ellipse: dash-dot is drawn as dots and
    // dash-dot-dot as dashes.
    if (style == 3) style = 2;
    if (style == 4) style = 1;
    if (style == 0 && lineWidth == 1) {
        G_DrawEllipse(cx, cy, rx, ry, colour);
        return;
    }
    int64_t P = 0;
    // For a solid ring the first run is P / 2 + 1 = 2 * max(rx, ry) + 1 columns, at least the 2 *
    // a + 1 the widest ring has, so the pen is not lifted before the ring is done.
    if (style == 0)
        P = 4 * static_cast<int64_t>(std::max(rx, ry));
    else if (style == 1)
        P = 6 * static_cast<int64_t>(lineWidth);
    else if (style == 2)
        P = lineWidth;
    if (ry <= 0 || rx < 1) return;
    // Each pass draws one ring a pixel further in. The limits stop it before either radius reaches
    // 0, which ovalColumn would divide by; a line wider than the radii just fills up to the
    // centre.
    for (int k = 0; k < lineWidth && k < ry && k != rx; ++k) {
        const int a = rx - k, b = ry - k;
        bool drawing = true;
        // The pattern starts afresh at the right end of each ring with about half a run. Dashes at
        // width 2 have P = 12: 7 columns drawn, 13 skipped, 13 drawn.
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
    // The shift drops an odd pixel, so a box 1 wide has radius 0 and draws nothing.
    const int ry = height >> 1, rx = width >> 1;
    if (rx <= 0 || ry <= 0) return;
    const int cx = x + rx, cy = y + ry;
    // Clearing border here sends style 8 to the plain call at the end, where the fill is still
    // drawn.
    if (style == G_STYLE_NONE) border = 0;
    if (border != 0 && (style != 0 || lineWidth > 1)) {
        // The fill goes first so that the rings lie on top of its rim. __Ellipse takes 16-bit
        // radii, hence the limit of 32767; a plain cast would turn a larger radius negative.
        if (fill != 0)
            __Ellipse(cx, cy, static_cast<int16_t>(std::min(rx, 32767)), static_cast<int16_t>(std::min(ry, 32767)), 1,
                      fillColour, 0, 0, G_SetPixel);
        drawOval2(cx, cy, rx, ry, borderColour, style, lineWidth);
        return;
    }
    __Ellipse(cx, cy, static_cast<int16_t>(std::min(rx, 32767)), static_cast<int16_t>(std::min(ry, 32767)),
              fill != 0 ? 1 : 0, fillColour, border != 0 ? 1 : 0, borderColour, G_SetPixel);
}

void G_DrawRoundRect2(int x, int y, int width, int height, int diameter, Color colour, int style, int lineWidth) {
    if (width <= 0 || height <= 0 || style == G_STYLE_NONE) return;
    const int64_t lw = G_lineWidth(lineWidth);
    if (style == 0 && lw == 1) {
        G_DrawRoundRect(x, y, width, height, diameter, colour);
        return;
    }
    // Corners are drawn row by row: a diameter beyond any box is no corner
    // a page can hold.
    const int64_t dia = std::clamp<int64_t>(diameter, 0, 65535);
    const int64_t r = dia / 2;
    const int64_t X = x, Y = y, W = width, H = height;
    const EdgePattern p = patternOf(style, lw, std::max(W, H));
    // The outline includes column x + width and row y + height, which is why the length and the
    // far edges carry + 1. A width of 20 with diameter 8 has its straight part from X + 4 to X +
    // 16. When the corners take up more than the side, the length is 0 or less and no run is
    // drawn.
    forEachRun(p, W - 2 * r + 1, [&](int64_t at, int64_t len) {
        fill(X + r + at, Y, len, lw, colour);
        fill(X + r + at, Y + H - lw + 1, len, lw, colour);
    });
    forEachRun(p, H - 2 * r + 1, [&](int64_t at, int64_t len) {
        fill(X, Y + r + at, lw, len, colour);
        fill(X + W - lw + 1, Y + r + at, lw, len, colour);
    });
    const auto line = [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
        G_DrawLine(G_wrap32(x1), G_wrap32(y1), G_wrap32(x2), G_wrap32(y2), colour);
    };
    for (int64_t i = 0; i < r; ++i) {
        // Half the chord of the corner circle at depth i: with diameter 10, depth 1 gives isqrt(9)
        // = 3 and depth 2 gives isqrt(16) = 4, so the arc starts r - d in from the side.
        const int64_t d = G_isqrt(i * (dia - i));
        for (const int64_t row : {Y + i, Y + H - i}) {
            line(X + r - d, row, X + r - d + lw, row);
            line(X + W - r + d - lw, row, X + W - r + d, row);
        }
        // The same arc again with x and y exchanged. Stepping by rows alone leaves holes where the
        // arc runs flat, and stepping by columns alone leaves them where it runs steep; together
        // they close it.
        for (const int64_t column : {X + i, X + W - i}) {
            line(column, Y + r - d, column, Y + r - d + lw);
            line(column, Y + H - r + d - lw, column, Y + H - r + d);
        }
    }
}

namespace {

constexpr double kHalfPi = 1.57079632675;
constexpr double kThreeHalfPi = 4.71238898025;
constexpr double kPi = 3.1415926535;
constexpr double kHeadHalfAngle = 0.3490658503888889;
// Bounds coordinates to about a million either way, so a product of two differences stays near 2
// to the 42nd.
constexpr int64_t kFar = int64_t{1} << 20;

// Converting a double outside the range of int64_t is undefined, so the value is clamped before
// the cast, and NaN or infinity becomes 0.
int64_t truncated(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int64_t>(std::clamp(std::trunc(v), -9.0e18, 9.0e18));
}

// Keeps the low 16 bits, so sums wrap instead of saturating: 40000 becomes -25536.
int16_t point16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

// Point 0 is the tip; points 1 and 2 are the ends of the two barbs.
struct Head {
    int16_t xs[3];
    int16_t ys[3];
};

// The head at (px, py) opening back along the line: sign +1 for the start,
// -1 for the end.
Head headAt(int64_t px, int64_t py, double a, int64_t length, int sign) {
    // The two angles trade places with the sign so that both heads list their barbs in the same
    // order. For a horizontal line with length 16 the start gets (15, -5) and (15, 5) from its
    // tip, the end (-15, -5) and (-15, 5).
    const double first = sign > 0 ? a - kHeadHalfAngle : a + kHeadHalfAngle;
    const double second = sign > 0 ? a + kHeadHalfAngle : a - kHeadHalfAngle;
    Head h;
    h.xs[0] = point16(px);
    h.ys[0] = point16(py);
    h.xs[1] = point16(px + sign * truncated(length * std::cos(first)));
    h.ys[1] = point16(py + sign * truncated(length * std::sin(first)));
    h.xs[2] = point16(px + sign * truncated(length * std::cos(second)));
    h.ys[2] = point16(py + sign * truncated(length * std::sin(second)));
    return h;
}

void fillHead(const Head &h, Color colour) { G_FillPolygon(h.xs, h.ys, 3, 0, 0, colour); }
void outlineHead(const Head &h, Color colour) { G_DrawPolygon(h.xs, h.ys, 3, 0, 0, colour); }

// One of the parallel lines of a styled or wide line, offset by k across
// its major axis, cut into the runs of the pattern.
void styledLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, bool steep, int64_t k, const EdgePattern &p,
                Color colour) {
    // Major coordinate m, minor n.
    int64_t m1 = steep ? y1 : x1, n1 = steep ? x1 : y1, m2 = steep ? y2 : x2, n2 = steep ? x2 : y2;
    // The walk below only goes upward in m, so the ends are exchanged together when they run the
    // other way.
    if (m2 < m1) {
        std::swap(m1, m2);
        std::swap(n1, n2);
    }
    const int64_t extent = m2 - m1;
    // Interpolates from the original end for every point instead of adding up steps, so the runs
    // of a pattern stay on one straight line. From (0, 0) to (10, 5), m = 4 gives n = 4 * 5 / 10 =
    // 2.
    const auto minorAt = [&](int64_t m) { return n1 + (extent == 0 ? 0 : (m - m1) * (n2 - n1) / extent) + k; };
    const auto pixelLine = [&](int64_t ma, int64_t na, int64_t mb, int64_t nb) {
        if (steep)
            G_DrawLine(G_wrap32(na), G_wrap32(ma), G_wrap32(nb), G_wrap32(mb), colour);
        else
            G_DrawLine(G_wrap32(ma), G_wrap32(na), G_wrap32(mb), G_wrap32(nb), colour);
    };
    int64_t s = m1;
    for (int64_t run = 0; s < m2; ++run) {
        const int64_t length = p.count == 1 || run % p.count == 0 ? p.dash : p.dot;
        int64_t e = s + length;
        // A run that reaches the end, or is as long as the whole line, is stretched or cut to m2;
        // a solid line is therefore one run.
        if (e >= m2 || length >= extent) e = m2;
        pixelLine(s, minorAt(s), e - 1, minorAt(e));
        s = e + (p.count == 1 ? p.dash + 1 : p.gap);
    }
}

} // namespace

void G_drawLine2_opt(int x1, int y1, int x2, int y2, Color colour, int style, int lineWidth, int arrows,
                     int ordering) {
    if ((x1 == x2 && y1 == y2) || style == G_STYLE_NONE) return;
    const int64_t lw = G_lineWidth(lineWidth);
    const bool plain = style == 0 && lw < 2;
    // Without heads the order of the points has no effect, so they go straight to the one-pixel
    // line as given.
    if (plain && arrows == 0) {
        G_DrawLine(x1, y1, x2, y2, colour);
        return;
    }
    // Far beyond any screen the slope no longer shows; held there, the
    // interpolation's products stay within 64 bits.
    const auto held = [](int v) { return std::clamp<int64_t>(v, -kFar, kFar); };
    int64_t X1 = held(x1), Y1 = held(y1), X2 = held(x2), Y2 = held(y2);
    // Must come before the heads are placed, as bit 0 belongs to whichever point is first
    // afterwards. Vertical lines keep their order.
    if (ordering != 0 && X2 < X1) {
        std::swap(X1, X2);
        std::swap(Y1, Y2);
    }
    if (arrows >= 1 && arrows <= 3) {
        double a;
        if (X1 == X2)
            a = Y2 > Y1 ? kHalfPi : kThreeHalfPi;
        else if (Y1 == Y2)
            a = X2 > X1 ? 0 : kPi;
        else
            a = std::atan2(static_cast<double>(Y2 - Y1), static_cast<double>(X2 - X1));
        // Heads are at least 16 pixels long, however thin the line.
        const int64_t length = 4 * std::max<int64_t>(lw, 4);
        const Head start = headAt(X1, Y1, a, length, 1), end = headAt(X2, Y2, a, length, -1);
        if (arrows == 1) {
            fillHead(start, colour);
            outlineHead(start, colour);
        } else if (arrows == 2) {
            outlineHead(end, colour);
            fillHead(end, colour);
        } else {
            fillHead(start, colour);
            fillHead(end, colour);
            outlineHead(start, colour);
            outlineHead(end, colour);
        }
        // The line is pulled back three widths under each head so that its blunt end does not
        // cover the tip. At width 5 the head is 20 long and the line stops 15 from the point,
        // still inside it.
        const int64_t mx = truncated(3.0 * lw * std::cos(a)), my = truncated(3.0 * lw * std::sin(a));
        if ((arrows & 1) != 0) {
            X1 += mx;
            Y1 += my;
        }
        if ((arrows & 2) != 0) {
            X2 -= mx;
            Y2 -= my;
        }
    }
    if (plain) {
        G_DrawLine(G_wrap32(X1), G_wrap32(Y1), G_wrap32(X2), G_wrap32(Y2), colour);
        return;
    }
    const int64_t dx = X2 > X1 ? X2 - X1 : X1 - X2, dy = Y2 > Y1 ? Y2 - Y1 : Y1 - Y2;
    // Pulling back both ends can use up a short line exactly; then only its heads remain.
    if (dx == 0 && dy == 0) return;
    const bool steep = dy > dx;
    const EdgePattern p = patternOf(style, lw, std::max(dx, dy));
    // One parallel line per pixel of width: width 3 gives offsets -1..1, and width 4 gives -1..2,
    // with the extra line on the positive side.
    for (int64_t k = (lw % 2 == 0 ? 1 : 0) - lw / 2; k <= lw / 2; ++k) styledLine(X1, Y1, X2, Y2, steep, k, p, colour);
}

void G_DrawLine2(int x1, int y1, int x2, int y2, Color colour, int style, int lineWidth, int arrows) {
    G_drawLine2_opt(x1, y1, x2, y2, colour, style, lineWidth, arrows, 1);
}

void G_DrawPolyline2(const int16_t *xs, const int16_t *ys, uint32_t count, int dx, int dy, Color colour, int style,
                     int lineWidth, int arrows) {
    if (xs == nullptr || ys == nullptr || count < 2 || style == G_STYLE_NONE) return;
    const auto px = [&](uint32_t i) { return static_cast<int>(point16(int64_t{xs[i]} + dx)); };
    const auto py = [&](uint32_t i) { return static_cast<int>(point16(int64_t{ys[i]} + dy)); };
    // A single segment is both first and last, so it takes both bits at once; the loop below gives
    // a segment one head at most and would lose the first.
    if (count == 2) {
        G_drawLine2_opt(px(0), py(0), px(1), py(1), colour, style, lineWidth, arrows, 0);
        return;
    }
    for (uint32_t i = 1; i < count; ++i) {
        int heads = 0;
        if (i == 1 && (arrows & 1) != 0) heads = 1;
        if (i == count - 1 && (arrows & 2) != 0) heads = 2;
        // Ordering is 0 so that the heads stay with the first and last points even where a segment
        // runs right to left.
        G_drawLine2_opt(px(i - 1), py(i - 1), px(i), py(i), colour, style, lineWidth, heads, 0);
    }
}

void G_DrawPolygon2(const int16_t *xs, const int16_t *ys, uint32_t count, int dx, int dy, Color colour, int style,
                    int lineWidth) {
    if (xs == nullptr || ys == nullptr || count < 2 || style == G_STYLE_NONE) return;
    if (style == 0 && G_lineWidth(lineWidth) == 1) {
        G_DrawPolygon(xs, ys, count, dx, static_cast<int16_t>(dy), colour);
        return;
    }
    const auto px = [&](uint32_t i) { return static_cast<int>(point16(int64_t{xs[i]} + dx)); };
    const auto py = [&](uint32_t i) { return static_cast<int>(point16(int64_t{ys[i]} + dy)); };
    for (uint32_t i = 1; i < count; ++i) G_DrawLine2(px(i - 1), py(i - 1), px(i), py(i), colour, style, lineWidth, 0);
    // With two points the closing edge would only repeat the first one.
    if (count > 2) G_DrawLine2(px(count - 1), py(count - 1), px(0), py(0), colour, style, lineWidth, 0);
}
