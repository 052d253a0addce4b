#include "editor/graphics/graphdrv_gradient.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/uvector.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv_styled.h"

namespace {

constexpr double kPi = 3.141592653589793;
// Coordinates are held here before they reach the 32-bit primitives: far
// beyond any screen, and small enough that no step product overflows.
constexpr int64_t kFar = int64_t{1} << 30;

int held(int64_t v) { return static_cast<int>(std::clamp(v, -kFar, kFar)); }

int64_t truncated(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int64_t>(std::clamp(std::trunc(v), -9.0e18, 9.0e18));
}

Color interpolate(Color a, Color b, int64_t i, int64_t n) {
    if (n <= 0) return a;
    Color result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int64_t from = (a >> shift) & 0xFF, to = (b >> shift) & 0xFF;
        // Steps beyond n only come from callers' first steps; the product
        // stays far inside 64 bits for any 32-bit step.
        const int64_t channel = from + (to - from) * i / n;
        result |= static_cast<Color>(static_cast<uint64_t>(channel) & 0xFF) << shift;
    }
    return result;
}

// The bounds (edges inclusive) of the clipping list a fill draws into: a
// sweep line that lies wholly outside them is not walked, so the work of a
// fill follows what it can show, not the size of its box.
struct SweepBounds {
    bool set = false;
    int64_t left = 0, top = 0, right = -1, bottom = -1;
};
SweepBounds g_bounds;

// Whether the segment, grown by the two-pixel pen, may touch the bounds.
bool mayShow(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    if (!g_bounds.set) return true;
    return std::max(x1, x2) + 2 >= g_bounds.left && std::min(x1, x2) - 2 <= g_bounds.right &&
           std::max(y1, y2) + 2 >= g_bounds.top && std::min(y1, y2) - 2 <= g_bounds.bottom;
}

void thin(int64_t x1, int64_t y1, int64_t x2, int64_t y2, Color colour) {
    if (!mayShow(x1, y1, x2, y2)) return;
    G_DrawLine(held(x1), held(y1), held(x2), held(y2), colour);
}

void wide(int64_t x1, int64_t y1, int64_t x2, int64_t y2, Color colour) {
    if (!mayShow(x1, y1, x2, y2)) return;
    G_DrawLine2(held(x1), held(y1), held(x2), held(y2), colour, 0, 2, 0);
}

// Page values are 16-bit: a larger box can only come from a caller's
// mistake, and is drawn as the largest a page can give.
int pageSize(int size) { return std::min(size, 32767); }

// While it lives, the clipping list is the caller's (or the screen) cut to
// the box grown by one pixel, so sweep lines that the geometry carries past
// a narrow box stay within it.
class BoxClip {
  public:
    BoxClip(int64_t x, int64_t y, int64_t width, int64_t height) : saved_(G_getClippingRegionsListPointer()) {
        V_init(&list_);
        const int64_t left = x - 1, top = y - 1, right = x + width, bottom = y + height;
        std::vector<ClipRect> given;
        if (saved_ == nullptr) {
            given.push_back(whole());
        } else {
            UEnumeration cursor;
            V_elements(saved_, &cursor);
            while (ENUM_hasMoreElements(&cursor)) {
                const ClipRect *r = static_cast<const ClipRect *>(ENUM_nextElement(&cursor));
                if (r != nullptr) given.push_back(*r);
            }
        }
        rects_.reserve(given.size());
        for (const ClipRect &r : given) {
            const int64_t l = std::max<int64_t>(left, r.x), t = std::max<int64_t>(top, r.y);
            const int64_t rr = std::min({right, int64_t{r.x} + r.width, l + 32767});
            const int64_t b = std::min({bottom, int64_t{r.y} + r.height, t + 32767});
            if (l > rr || t > b || l > 32767 || t > 32767) continue;
            rects_.push_back(ClipRect{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(rr - l),
                                      static_cast<int16_t>(b - t)});
        }
        for (ClipRect &r : rects_) V_addElement(&list_, &r);
        empty_ = rects_.empty();
        G_setClippingRegionsListPointer(&list_);
        SweepBounds bounds;
        for (const ClipRect &r : rects_) {
            const int64_t l = r.x, t = r.y, rr = l + r.width, b = t + r.height;
            bounds.left = bounds.set ? std::min(bounds.left, l) : l;
            bounds.top = bounds.set ? std::min(bounds.top, t) : t;
            bounds.right = bounds.set ? std::max(bounds.right, rr) : rr;
            bounds.bottom = bounds.set ? std::max(bounds.bottom, b) : b;
            bounds.set = true;
        }
        g_bounds = bounds;
    }
    ~BoxClip() {
        g_bounds = SweepBounds{};
        G_setClippingRegionsListPointer(saved_);
        V_removeAllElements(&list_, nullptr);
    }
    BoxClip(const BoxClip &) = delete;
    BoxClip &operator=(const BoxClip &) = delete;
    // Nothing of the box can be drawn.
    bool empty() const { return empty_; }

  private:
    // The screen as one rectangle (edges inclusive), within 16 bits.
    static ClipRect whole() {
        const int64_t w = std::min<int64_t>(g_screenWidth, 32767), h = std::min<int64_t>(g_screenHeight, 32767);
        return ClipRect{0, 0, static_cast<int16_t>(std::max<int64_t>(w - 1, -1)),
                        static_cast<int16_t>(std::max<int64_t>(h - 1, -1))};
    }

    UVector *saved_;
    UVector list_{};
    std::vector<ClipRect> rects_;
    bool empty_ = true;
};

bool drawable(int width, int height, const GradientSpec *g) {
    return g != nullptr && width > 0 && height > 0 && g->kind <= 2 && g->angle >= 0 && g->angle <= 360;
}

bool horizontalRun(int angle) { return angle == 0 || angle == 180 || angle == 360; }
bool verticalRun(int angle) { return angle == 90 || angle == 270; }

// The slanted sweep: line i of n, perpendicular to the gradient, through
// one of three phases (a corner triangle, full-length lines, the opposite
// corner triangle).
struct Sweep {
    int cls = 0; // 1..4
    double t = 0;
    int64_t k = 0, n = 0;
    int64_t x = 0, y = 0, w = 0, h = 0;
    Color start = 0, end = 0;

    Sweep(int64_t X, int64_t Y, int64_t W, int64_t H, const GradientSpec &g) : x(X), y(Y), w(W), h(H) {
        const int a = g.angle;
        const double rad = (cls12(a) ? a : a - 90) * kPi / 180;
        t = std::tan(rad);
        if ((a >= 1 && a <= 45) || (a >= 181 && a <= 225)) {
            cls = 1;
            k = truncated(h * t);
            n = w + k;
        } else if ((a >= 46 && a <= 89) || (a >= 226 && a <= 269)) {
            cls = 2;
            k = truncated(w / t);
            n = h + k;
        } else if ((a >= 91 && a <= 134) || (a >= 271 && a <= 314)) {
            cls = 3;
            k = truncated(w * t);
            n = h + k;
        } else {
            cls = 4;
            k = truncated(h / t);
            n = w + k;
        }
        const bool firstFirst = a < 180 ? cls != 4 : cls == 4;
        start = firstFirst ? g.colour1 : g.colour2;
        end = firstFirst ? g.colour2 : g.colour1;
    }
    static bool cls12(int a) { return (a >= 1 && a <= 89) || (a >= 181 && a <= 269); }

    // The index where the full-length lines end.
    int64_t band() const { return cls == 1 || cls == 4 ? w : h; }

    void corner(int64_t i, Color c) const {
        switch (cls) {
        case 1: wide(x + i, y, x, y + truncated(i / t), c); break;
        case 2: wide(x, y + i, x + truncated(i * t), y, c); break;
        case 3: wide(x + w - truncated(i / t), y, x + w - 1, y + i, c); break;
        default: wide(x, y + h - truncated(i * t), x + i, y + h - 1, c); break;
        }
    }
    void full(int64_t i, Color c) const {
        switch (cls) {
        case 1: thin(x + i, y, x + i - k, y + h - 1, c); break;
        case 2: thin(x, y + i, x + w - 1, y + i - k, c); break;
        case 3: thin(x, y + i - k, x + w - 1, y + i, c); break;
        default: thin(x + i - k, y, x + i, y + h - 1, c); break;
        }
    }
    void opposite(int64_t i, Color c) const {
        const int64_t j = i - band();
        switch (cls) {
        case 1: wide(x + w - 2, y + truncated(j / t), x + i - k - 1, y + h - 1, c); break;
        case 2: wide(x + truncated(j * t), y + h - 2, x + w - 1, y + i - k - 1, c); break;
        case 3: wide(x, y + i - k, x + w - 1 - truncated(j / t), y + h - 2, c); break;
        default: wide(x + i - k, y, x + w - 2, y + h - 1 - truncated(j * t), c); break;
        }
    }
    // Every phase whose range holds i.
    void line(int64_t i, Color c) const {
        if (i < k) corner(i, c);
        if (i >= k && i < band()) full(i, c);
        if (i >= band() && i < n) opposite(i, c);
    }

    void linear() const {
        for (int64_t i = 0; i < k; ++i) corner(i, interpolate(start, end, i, n));
        for (int64_t i = k; i < band(); ++i) full(i, interpolate(start, end, i, n));
        for (int64_t i = band(); i < n; ++i) opposite(i, interpolate(start, end, i, n));
    }
    void mirrored(Color c1, Color c2) const {
        for (int64_t i = 0; i <= n / 2 && i < n; ++i) {
            const Color c = interpolate(c1, c2, 2 * i, n);
            line(i, c);
            line(n - 1 - i, c);
        }
    }
};

// Rays in colour 2 from the centre to the right edge, every ten degrees
// from 50 to 170.
void rays(int64_t x, int64_t y, int64_t w, int64_t h, const GradientSpec &g) {
    const int64_t cx = x + w * g.centreX / 100, cy = y + h * g.centreY / 100;
    const double r = static_cast<double>(max_distance(held(x), held(y), held(w), held(h), held(cx), held(cy)));
    const int64_t reach = x + w - cx;
    for (int degrees = 50; degrees <= 170; degrees += 10) {
        const double a = degrees * kPi / 180;
        const int64_t c = truncated(r * std::cos(a)), s = truncated(r * std::sin(a));
        if (c == 0) continue;
        int64_t product = 0, ey = 0;
        if (!__builtin_mul_overflow(reach, s, &product))
            ey = cy + product / c;
        else
            ey = cy + truncated(static_cast<double>(reach) * static_cast<double>(s) / static_cast<double>(c));
        thin(cx, cy, x + w, ey, g.colour2);
    }
}

// Columns (or rows) i = 0..count - 1 of a linear fill, i running along the
// gradient; reversed swaps the colours.
template <typename Draw> void linearRun(int64_t count, const GradientSpec &g, bool reversed, Draw draw) {
    const Color from = reversed ? g.colour2 : g.colour1, to = reversed ? g.colour1 : g.colour2;
    for (int64_t i = 0; i < count; ++i) draw(i, interpolate(from, to, i, count));
}

// The pairs of columns (or rows) i and count - 1 - i of a mirrored fill for
// i below m = 9 (count + 1) / 20; then the middle in colour 2.
int64_t mirrorSteps(int64_t count) { return 9 * (count + 1) / 20; }

// The inset of a rounded corner on column (or row) i of count.
int64_t cornerInset(int64_t i, int64_t count, int64_t diameter) {
    const int64_t from = std::min(i, count - 1 - i);
    if (from >= diameter / 2) return 0;
    const double r = diameter / 2.0;
    const double d = r - from - 0.5;
    return truncated(r - std::sqrt(std::max(0.0, r * r - d * d)) + 0.5);
}

// A column (or row) span that turned inside out under a large inset draws
// nothing.
void columnSpan(int64_t column, int64_t from, int64_t to, Color c) {
    if (from <= to) thin(column, from, column, to, c);
}
void rowSpan(int64_t row, int64_t from, int64_t to, Color c) {
    if (from <= to) thin(from, row, to, row, c);
}

// Nothing to draw, or the rays of kind 1 drawn: the record is done with.
bool raysDone(int x, int y, int width, int height, const GradientSpec *g) {
    if (!drawable(width, height, g)) return true;
    if (g->kind != 1) return false;
    rays(x, y, width, height, *g);
    return true;
}

// Columns (angles 0, 180, 360) or rows (90, 270) of a linear or mirrored
// fill, inset at rounded corners of the diameter (0: none). Mirrored
// columns reach `extra` rows further down.
void straightRuns(int64_t X, int64_t Y, int64_t W, int64_t H, int64_t D, int64_t extra, const GradientSpec &g) {
    const int a = g.angle;
    const bool columns = horizontalRun(a);
    const auto run = [&](int64_t i, Color c) {
        if (columns) {
            const int64_t inset = cornerInset(i, W, D);
            columnSpan(X + i, Y + inset, Y + H - inset - 1 + (g.kind == 2 ? extra : 0), c);
        } else {
            const int64_t inset = cornerInset(i, H, D);
            rowSpan(Y + i, X + inset, X + W - inset - 1, c);
        }
    };
    const int64_t count = columns ? W : H;
    if (g.kind == 0) {
        linearRun(count, g, a == 180 || a == 270, run);
        return;
    }
    const int64_t m = mirrorSteps(count);
    for (int64_t i = 0; i < m; ++i) {
        const Color c = interpolate(g.colour1, g.colour2, i, m);
        run(i, c);
        run(count - 1 - i, c);
    }
    if (columns)
        G_FillRect(held(X + m), held(Y), held(W - 2 * m), held(H), g.colour2);
    else
        G_FillRect(held(X), held(Y + m), held(W), held(H - 2 * m), g.colour2);
}

} // namespace

int64_t max_distance(int x, int y, int width, int height, int px, int py) {
    const int64_t right = int64_t{x} + width, bottom = int64_t{y} + height;
    const int64_t corners[4][2] = {{x, y}, {right, y}, {right, bottom}, {x, bottom}};
    // Differences within 31 bits keep the sum of two squares in 64 bits;
    // beyond, the root is taken in floating point.
    constexpr int64_t kExact = int64_t{1} << 31;
    int64_t best = 0;
    double bestFar = 0;
    bool far = false;
    for (const auto &c : corners) {
        const int64_t dx = c[0] - px, dy = c[1] - py;
        if (std::llabs(dx) >= kExact || std::llabs(dy) >= kExact) far = true;
        bestFar = std::max(bestFar, std::hypot(static_cast<double>(dx), static_cast<double>(dy)));
        if (!far) best = std::max(best, dx * dx + dy * dy);
    }
    return far ? truncated(bestFar) : G_isqrt(best);
}

void _G_DrawLine(int x1, int y1, int x2, int y2, Color colour1, Color colour2, int steps, int firstStep) {
    if (steps <= 0) return;
    const int64_t W = g_screenWidth, H = g_screenHeight;
    if (y1 == y2) {
        const int64_t from = std::max<int64_t>(std::min(x1, x2), 0), to = std::min<int64_t>(std::max(x1, x2), W - 1);
        for (int64_t x = from; x <= to; ++x) G_SetPixel(static_cast<int>(x), y1, colour1);
        return;
    }
    if (x1 == x2) {
        const int64_t from = std::max<int64_t>(std::min(y1, y2), 0), to = std::min<int64_t>(std::max(y1, y2), H - 1);
        for (int64_t y = from; y <= to; ++y) G_SetPixel(x1, static_cast<int>(y), colour1);
        return;
    }
    const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
    if (dx <= std::llabs(dy)) return;
    // Only the steps whose column lies on the screen are walked.
    const int64_t first = std::max<int64_t>(0, -int64_t{x1});
    const int64_t last = std::min<int64_t>(dx, W - 1 - x1);
    for (int64_t j = first; j <= last; ++j) {
        const int64_t y = y1 + j * dy / dx;
        if (y < 0 || y >= H) continue;
        G_SetPixel(static_cast<int>(x1 + j), static_cast<int>(y), interpolate(colour1, colour2, firstStep + j, steps));
    }
}

void G_FillRectGradient(int x, int y, int width, int height, const GradientSpec *gradient) {
    width = pageSize(width);
    height = pageSize(height);
    if (raysDone(x, y, width, height, gradient)) return;
    const GradientSpec &g = *gradient;
    const BoxClip clip(x, y, width, height);
    if (clip.empty()) return;
    if (horizontalRun(g.angle) || verticalRun(g.angle))
        straightRuns(x, y, width, height, 0, 0, g);
    else if (g.kind == 0)
        Sweep(x, y, width, height, g).linear();
    else
        Sweep(x, y, width, height, g).mirrored(g.colour1, g.colour2);
}

void G_FillRoundRectGradient(int x, int y, int width, int height, int diameter, const GradientSpec *gradient) {
    width = pageSize(width);
    height = pageSize(height);
    if (raysDone(x, y, width, height, gradient)) return;
    const GradientSpec &g = *gradient;
    if (!horizontalRun(g.angle) && !verticalRun(g.angle)) return;
    const BoxClip clip(x, y, width, height);
    if (clip.empty()) return;
    straightRuns(x, y, width, height, diameter, 1, g);
}

void G_FillEllipseGradient(int x, int y, int width, int height, const GradientSpec *gradient) {
    width = pageSize(width);
    height = pageSize(height);
    if (raysDone(x, y, width, height, gradient)) return;
    const GradientSpec &g = *gradient;
    const int64_t X = x, Y = y, W = width, H = height;
    const int a = g.angle;
    if (g.kind != 2 || (!horizontalRun(a) && !verticalRun(a))) return;
    const BoxClip clip(X, Y, W, H);
    if (clip.empty()) return;
    const bool columns = horizontalRun(a);
    // along: the extent the pairs step over; across: the one they span.
    const int64_t along = columns ? W : H, across = columns ? H : W;
    const double r = along / 2.0;
    const int64_t m = mirrorSteps(along);
    for (int64_t i = 0; i < (along + 1) / 2; ++i) {
        const double d = r - i - 0.5;
        const double s = std::sqrt(std::max(0.0, r * r - d * d));
        const int64_t inset = truncated(0.5 + across * (0.5 - s / along));
        const Color c = i < m ? interpolate(g.colour1, g.colour2, i, m) : g.colour2;
        if (columns) {
            columnSpan(X + i, Y + inset, Y + H - inset, c);
            columnSpan(X + W - 1 - i, Y + inset, Y + H - inset, c);
        } else {
            rowSpan(Y + i, X + inset, X + W - inset - 1, c);
            rowSpan(Y + H - 1 - i, X + inset, X + W - inset - 1, c);
        }
    }
}
