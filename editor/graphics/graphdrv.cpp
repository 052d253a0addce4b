// The raster core. Every span, line and fill is cut to the current target
// and, with a clipping list, to its rectangles; loops run only over the part
// that can reach the screen, so huge coordinates cost nothing and change no
// pixel. Intermediates are 64-bit and wrap to 32 bits where the coordinates
// are kept.
#include "editor/graphics/graphdrv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/base/main.h"

// Turns shapes into horizontal runs, vertical runs or single pixels in a plain array of colour
// words, and copies that array to the device screen on request. The primitives discard what is
// plainly off screen and hand the rest to hspan, vspan, line or setPixel, which do the exact cut
// and consult the clipping list. The array is chosen at each call: the temporary buffer if one is
// set, else the virtual frame buffer. Its row stride is g_screenWidth, so buffer and size must
// change together. Centring and orientation are applied only in G_flushFrameBuffer; the primitives
// draw in upright page coordinates.
int32_t g_screenWidth = 1024;
int32_t g_screenHeight = 768;
int32_t g_bitsPerPixel = 32;
int32_t g_bytesPerPixel = 4;

Color *pVirtualFrameBuffer = nullptr;
Color *g_deviceScreen = nullptr;

int32_t vadWidth = 100;
int32_t vadHeight = 100;
uint8_t freeze_size = 0;
int32_t g_orientation = 0;
int32_t g_invalidate = 1;
ScrollerPoint scroller_point = {0, 0};

namespace {

// Borrowed memory, not freed here; while non-null it takes precedence over pVirtualFrameBuffer.
Color *g_tempFrameBuffer = nullptr;
int32_t orgScreenWidth = 0;
int32_t orgScreenHeight = 0;
// Tells a remembered size from the initial zeros, so that a restore before any switch does not set
// a 0 x 0 screen.
bool orgScreenKept = false;
Color g_BackgroundColor = 0;
// Null admits every pixel, whereas an installed list without rectangles admits none. Only the
// pointer is kept, so the list must stay alive while installed.
UVector *g_clippingRegions = nullptr;

// Null means nothing can be drawn: there is no buffer, or the size is not positive. Callers must
// test it before computing an address.
Color *target() {
    Color *buffer = g_tempFrameBuffer != nullptr ? g_tempFrameBuffer : pVirtualFrameBuffer;
    if (g_screenWidth <= 0 || g_screenHeight <= 0) return nullptr;
    return buffer;
}

// Does no range check: x and y must already lie on the screen. The row offset is computed in 64
// bits before it is added to the pointer.
inline Color *at(Color *buffer, int64_t x, int64_t y) {
    return buffer + (y * static_cast<int64_t>(g_screenWidth) + x);
}

// Whether a clipping rectangle admits the pixel (both edges inclusive).
inline bool admits(const ClipRect *r, int64_t x, int64_t y) {
    return x >= r->x && x <= static_cast<int64_t>(r->x) + r->width && y >= r->y &&
           y <= static_cast<int64_t>(r->y) + r->height;
}

// The span writers. A run [from, to] along one axis on line `fixed` (a row
// for horizontal spans, a column for vertical ones), already cut to the
// screen, is written whole without a list, else once per rectangle that
// holds the line.
void writeRun(Color *buffer, bool horizontal, int64_t fixed, int64_t from, int64_t to, Color colour) {
    // Both ends are inclusive, so a horizontal fill of 3 to 7 writes 5 words. A vertical fill
    // steps one whole row per pixel.
    auto fill = [&](int64_t a, int64_t b) {
        if (horizontal) {
            std::fill_n(at(buffer, a, fixed), b - a + 1, colour);
        } else {
            for (int64_t k = a; k <= b; ++k) *at(buffer, fixed, k) = colour;
        }
    };
    if (g_clippingRegions == nullptr) {
        fill(from, to);
        return;
    }
    UEnumeration cursor;
    V_elements(g_clippingRegions, &cursor);
    while (ENUM_hasMoreElements(&cursor)) {
        const ClipRect *r = static_cast<const ClipRect *>(ENUM_nextElement(&cursor));
        if (r == nullptr) continue;
        // First tests the rectangle across the run, then cuts along it. For a rectangle with x 5
        // and width 10, a horizontal run 0 to 12 becomes 5 to 12; the rectangle itself reaches
        // column 15 because its far edge is inclusive.
        const int64_t lineFrom = horizontal ? r->y : r->x;
        const int64_t lineTo = lineFrom + (horizontal ? r->height : r->width);
        if (fixed < lineFrom || fixed > lineTo) continue;
        const int64_t runFrom = horizontal ? r->x : r->y;
        const int64_t runTo = runFrom + (horizontal ? r->width : r->height);
        const int64_t a = std::max(from, runFrom);
        const int64_t b = std::min(to, runTo);
        // Overlapping rectangles write their shared pixels more than once, which is harmless
        // because the colour is stored, not blended.
        if (a <= b) fill(a, b);
    }
}

void span(bool horizontal, int64_t x, int64_t y, int64_t length, Color colour) {
    Color *buffer = target();
    if (buffer == nullptr) return;
    const int64_t limit = horizontal ? g_screenWidth : g_screenHeight;
    // A reference, so that the cut below changes x or y itself and one body serves both
    // directions.
    int64_t &start = horizontal ? x : y;
    const int64_t fixed = horizontal ? y : x;
    // The callers keep the other coordinate on the screen; checked again so
    // that no caller can write beside the target.
    if (fixed < 0 || fixed >= (horizontal ? g_screenHeight : g_screenWidth)) return;
    // The part before the screen edge is taken off the length: start -3 with length 10 becomes
    // start 0 with length 7. Without this the run would shift instead of being cut.
    if (start < 0) {
        length += start;
        start = 0;
        if (length < 0) return;
    }
    if (start >= limit) return;
    if (start + length >= limit) length = limit - start;
    // Zero and negative lengths draw nothing; callers rely on this when their own cut leaves an
    // empty run.
    if (length <= 0) return;
    writeRun(buffer, horizontal, fixed, start, start + length - 1, colour);
}

inline void hspan(int64_t x, int64_t y, int64_t length, Color colour) { span(true, x, y, length, colour); }
inline void vspan(int64_t x, int64_t y, int64_t length, Color colour) { span(false, x, y, length, colour); }

// Applies screen and clipping tests for each pixel, and silently drops one that is not admitted.
void setPixel(int64_t x, int64_t y, Color colour) {
    Color *pixel = G_getClippedPixelPtr(x, y);
    if (pixel != nullptr) *pixel = colour;
}

// The clipping list taken once for a run of single pixels (a line), so that
// each pixel tests plain rectangles; a longer list is walked per pixel.
struct ClipSnapshot {
    // Bounds the array on the stack. A list of exactly 32 usable rectangles still fits; the next
    // one makes the snapshot incomplete.
    static constexpr int kMax = 32;
    // Pointers into the installed list, not copies, so neither the list nor its rectangles may
    // change while the snapshot is in use.
    const ClipRect *rects[kMax];
    int count = 0;
    bool listed = false; // a list is installed
    bool complete = true;

    ClipSnapshot() {
        if (g_clippingRegions == nullptr) return;
        listed = true;
        UEnumeration cursor;
        V_elements(g_clippingRegions, &cursor);
        while (ENUM_hasMoreElements(&cursor)) {
            const ClipRect *r = static_cast<const ClipRect *>(ENUM_nextElement(&cursor));
            if (r == nullptr) continue;
            // A partial snapshot must not decide a pixel, since a rectangle left out might admit
            // it. Clearing complete sends plot to setPixel, which walks the whole list.
            if (count == kMax) {
                complete = false;
                return;
            }
            rects[count++] = r;
        }
    }

    // buffer must be the current target, because the screen limits tested here are that target's
    // size.
    void plot(Color *buffer, int64_t x, int64_t y, Color colour) const {
        if (x < 0 || y < 0 || x >= g_screenWidth || y >= g_screenHeight) return;
        if (!complete) {
            setPixel(x, y, colour);
            return;
        }
        // Without a list the pixel is admitted at once and the loop does not run. With a list that
        // has no usable rectangles, it stays refused.
        bool admitted = !listed;
        for (int k = 0; k < count && !admitted; ++k) admitted = admits(rects[k], x, y);
        if (admitted) *at(buffer, x, y) = colour;
    }
};

// The line of two end points: spans for horizontal and vertical lines,
// stepping along the longer axis otherwise (truncation toward zero). Only
// the steps whose stepping coordinate lies on the screen are taken.
void line(int64_t x1, int64_t y1, int64_t x2, int64_t y2, Color colour) {
    if (target() == nullptr) return;
    const int64_t W = g_screenWidth, H = g_screenHeight;
    if (y1 == y2) {
        // The ends are put in ascending order before cutting, so the right end can be limited to W
        // - 1 and the left end to 0. If the line lies wholly left of the screen, the resulting
        // length is not positive and span drops it.
        if (x1 > x2) std::swap(x1, x2);
        x2 = std::min(x2, W - 1);
        if (y1 < 0 || y1 >= H) return;
        x1 = std::max<int64_t>(x1, 0);
        if (x1 >= W) return;
        hspan(x1, y1, x2 - x1 + 1, colour);
        return;
    }
    if (x1 == x2) {
        if (y1 > y2) std::swap(y1, y2);
        y2 = std::min(y2, H - 1);
        if (x1 < 0 || x1 >= W) return;
        y1 = std::max<int64_t>(y1, 0);
        if (y1 >= H) return;
        vspan(x1, y1, y2 - y1 + 1, colour);
        return;
    }
    const int64_t dx = x2 - x1, dy = y2 - y1;
    // On a tie, as with an exact diagonal, the line steps along y.
    const bool alongX = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy);
    // Steps run from the smaller stepping coordinate, so exchanging the two end points gives the
    // same pixels despite the truncating division.
    if (alongX ? x1 > x2 : y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Positive here, because equal rows and equal columns have already returned; the division in
    // the loop relies on it.
    const int64_t steps = alongX ? x2 - x1 : y2 - y1;
    const int64_t delta = alongX ? y2 - y1 : x2 - x1;
    const int64_t base = alongX ? x1 : y1;
    const int64_t limit = alongX ? W : H;
    // Skips steps before the screen edge but still measures from the original end, so cutting does
    // not bend the line. From (-2, 0) to (6, 4), the first step is i = 2 and gives y = 0 + 2 * 4 /
    // 8 = 1, the pixel (0, 1).
    const int64_t first = std::max<int64_t>(0, -base);
    const int64_t last = std::min(steps, limit - 1 - base);
    Color *buffer = target();
    const ClipSnapshot clip;
    for (int64_t i = first; i <= last; ++i) {
        const int64_t other = (alongX ? y1 : x1) + (i * delta) / steps;
        if (alongX) {
            clip.plot(buffer, base + i, other, colour);
        } else {
            clip.plot(buffer, other, base + i, colour);
        }
    }
}

// The steps i in [0, count) whose line `base + i` or `mirror - i` can lie in
// [0, limit): at most two ranges, walked in turn (a pixel of both is written
// twice with the same colour).
template <typename Step> void forStepsOnScreen(int64_t count, int64_t base, int64_t mirror, int64_t limit, Step step) {
    const int64_t ranges[2][2] = {{-base, limit - 1 - base}, {mirror - (limit - 1), mirror}};
    for (const auto &range : ranges) {
        // With base -5, mirror 50, limit 100 and count 10, the first range becomes 5 to 9 and the
        // second 0 to 9. Steps 5 to 9 run twice, so step must be harmless to repeat.
        const int64_t from = std::max<int64_t>(range[0], 0);
        const int64_t to = std::min(range[1], count - 1);
        for (int64_t i = from; i <= to; ++i) step(i);
    }
}

// The half width of a rounded corner on step i: sqrt(i (diameter - i)),
// truncated.
inline int64_t cornerReach(int64_t i, int64_t diameter) {
    // Needs 0 <= i <= diameter, or the root is of a negative number. The callers stay below half
    // the diameter. For diameter 10, step 0 gives 0 and step 1 gives sqrt(9) = 3.
    return static_cast<int64_t>(std::sqrt(static_cast<double>(i * (diameter - i))));
}

} // namespace

// --- Geometry, targets and colours --------------------------------------------------------

int G_InitGraphDrv(int orientation) {
    // A value outside 0 to 4 falls back to 0, whereas G_ChangeOrientation ignores such a value.
    g_orientation = orientation > 4 || orientation < 0 ? 0 : orientation;
    if (Pevrix.debug_level > 1) std::printf("G_InitGraphDrv()\n");
    return 1;
}

void G_FreeGraphDrv(void) {}

// Takes the size as given for the new orientation; no width and height swap happens here.
void G_ReinitView(int width, int height, int orientation) {
    g_screenWidth = width;
    g_screenHeight = height;
    G_InitGraphDrv(orientation);
}

// First undoes the swap of the current orientation, then applies that of the new one. From 1024 x
// 768 at 0, orientation 1 gives 768 x 1024, going on to 3 keeps that, and returning to 0 gives
// 1024 x 768.
void G_ChangeOrientation(int orientation) {
    if (orientation > 4 || orientation < 0) return;
    int naturalWidth = g_screenWidth, naturalHeight = g_screenHeight;
    if (g_orientation != 0 && g_orientation != 2) std::swap(naturalWidth, naturalHeight);
    g_orientation = orientation;
    if (orientation == 0 || orientation == 2) {
        g_screenWidth = naturalWidth;
        g_screenHeight = naturalHeight;
    } else {
        g_screenWidth = naturalHeight;
        g_screenHeight = naturalWidth;
    }
    g_invalidate = 1;
}

void G_GetResolution(int *width, int *height) {
    if (width != nullptr) *width = g_screenWidth;
    if (height != nullptr) *height = g_screenHeight;
}

Color *G_getFrameBufferPtr(void) { return g_tempFrameBuffer != nullptr ? g_tempFrameBuffer : pVirtualFrameBuffer; }

// Ignores the clipping list, unlike G_getClippedPixelPtr.
Color *G_getFrameBufferPtrAt(int x, int y) {
    Color *buffer = target();
    if (buffer == nullptr || x < 0 || y < 0 || x >= g_screenWidth || y >= g_screenHeight) return nullptr;
    return at(buffer, x, y);
}

// One admitting rectangle is enough: the list is a union. The screen test comes first, since a
// rectangle may reach beyond the screen.
Color *G_getClippedPixelPtr(int64_t x, int64_t y) {
    Color *buffer = target();
    if (buffer == nullptr || x < 0 || y < 0 || x >= g_screenWidth || y >= g_screenHeight) return nullptr;
    if (g_clippingRegions == nullptr) return at(buffer, x, y);
    UEnumeration cursor;
    V_elements(g_clippingRegions, &cursor);
    while (ENUM_hasMoreElements(&cursor)) {
        const ClipRect *r = static_cast<const ClipRect *>(ENUM_nextElement(&cursor));
        if (r != nullptr && admits(r, x, y)) return at(buffer, x, y);
    }
    return nullptr;
}

void G_setTemporaryFrameBufferPtr(Color *buffer, int width, int height) {
    // The screen's own size is the one in force when a temporary target
    // first replaces the screen; a switch between temporary targets keeps it.
    if (g_tempFrameBuffer == nullptr && buffer != nullptr) {
        orgScreenKept = true;
        orgScreenWidth = g_screenWidth;
        orgScreenHeight = g_screenHeight;
    }
    // Reached with nothing remembered only when the first call passes null. Keeping the present
    // size makes the restore below leave it unchanged.
    if (!orgScreenKept) {
        orgScreenKept = true;
        orgScreenWidth = g_screenWidth;
        orgScreenHeight = g_screenHeight;
    }
    g_tempFrameBuffer = buffer;
    if (buffer != nullptr) {
        g_screenWidth = width;
        g_screenHeight = height;
    } else {
        g_screenWidth = orgScreenWidth;
        g_screenHeight = orgScreenHeight;
    }
}

Color *G_getTemporaryFrameBufferPtr(void) { return g_tempFrameBuffer; }

void G_SetSize(int width, int height) {
    if (freeze_size != 0) return;
    // A changed page size moves the centring offset and may uncover old pixels, so the next copy
    // must clear the device screen and compute the offset anew.
    if (width != vadWidth || height != vadHeight) g_invalidate = 1;
    vadWidth = width;
    vadHeight = height;
}

void G_GetSize(int *width, int *height) {
    if (width != nullptr) *width = vadWidth;
    if (height != nullptr) *height = vadHeight;
}

// The part of the page that fits on the screen, taken separately for each axis.
void G_GetMinSize(int *width, int *height) {
    if (width != nullptr) *width = std::min(vadWidth, g_screenWidth);
    if (height != nullptr) *height = std::min(vadHeight, g_screenHeight);
}

void G_freezeSize(uint8_t flag) { freeze_size = flag; }

void G_SetBackGroundColor(Color colour) {
    // While bg_color is set, the page background does not normally decide the clearing colour, so
    // a change is stored without asking for a clear.
    if (colour != g_BackgroundColor && Pevrix.bg_color[0] == '\0') g_invalidate = 1;
    g_BackgroundColor = colour;
}

Color G_GetBackGroundColor(void) { return g_BackgroundColor; }

Color G_GetBgColor(void) {
    // The parser gets a local copy, so the stored page background stays untouched whether or not
    // parsing succeeds.
    Color colour = g_BackgroundColor;
    if (Pevrix.bg_color[0] != '\0' && getColorFromString(&colour, Pevrix.bg_color) != 0) return colour;
    return g_BackgroundColor;
}

void G_Invalidate(void) { g_invalidate = 1; }

void G_setClippingRegionsListPointer(UVector *list) { g_clippingRegions = list; }

UVector *G_getClippingRegionsListPointer(void) { return g_clippingRegions; }

// --- Primitives -------------------------------------------------------------------------------

void G_SetPixel(int x, int y, Color colour) { setPixel(x, y, colour); }

// Reads without regard to clipping. Outside the target the result is 0, which cannot be told from
// a stored pixel of value 0.
Color G_GetPixel(int x, int y) {
    const Color *pixel = G_getFrameBufferPtrAt(x, y);
    return pixel != nullptr ? *pixel : 0;
}

void G_DrawLine(int x1, int y1, int x2, int y2, Color colour) { line(x1, y1, x2, y2, colour); }

void G_DrawRect(int x, int y, int width, int height, Color colour) {
    // The right side supplies the top right corner and the bottom edge supplies both lower
    // corners, so the other spans stop one short. For a 4 x 3 frame at the origin, the top covers
    // columns 0 to 2, the bottom 0 to 3, and each side rows 0 to 1.
    if (width == 0 || height == 0 || target() == nullptr) return;
    const int64_t W = g_screenWidth, H = g_screenHeight;
    const int64_t bottom = static_cast<int64_t>(y) + height - 1;
    const int64_t right = static_cast<int64_t>(x) + width - 1;
    if (y >= 0 && y < H && x < W) hspan(x, y, static_cast<int64_t>(width) - 1, colour);
    if (bottom >= 0 && bottom < H && x < W) hspan(x, bottom, width, colour);
    if (x >= 0 && x < W && y < H) vspan(x, y, static_cast<int64_t>(height) - 1, colour);
    if (right >= 0 && right < W && y < H) vspan(right, y, static_cast<int64_t>(height) - 1, colour);
}

void G_FillRect(int x, int y, int width, int height, Color colour) {
    if (width == 0 || height <= 0 || target() == nullptr || x >= g_screenWidth) return;
    // Only rows on the screen are visited: y -5 with height 20 loops over rows 0 to 14. Columns
    // are cut later in span.
    const int64_t from = std::max<int64_t>(y, 0);
    const int64_t to = std::min<int64_t>(static_cast<int64_t>(y) + height - 1, g_screenHeight - 1);
    for (int64_t row = from; row <= to; ++row) hspan(x, row, width, colour);
}

void G_ClearRect(int x, int y, int width, int height) { G_FillRect(x, y, width, height, g_BackgroundColor); }

// Fills the rounded bands at top and bottom in mirrored pairs of rows, then the straight middle
// rows at full width. A diameter below 2 leaves no corner rows, so a plain rectangle is drawn.
void G_FillRoundRect(int x, int y, int width, int height, int diameter, Color colour) {
    if (target() == nullptr) return;
    if (diameter < 2) {
        G_FillRect(x, y, width, height, colour);
        return;
    }
    const int64_t half = diameter >> 1;
    const int64_t bottom = static_cast<int64_t>(y) + height - 1;
    forStepsOnScreen(half, y, bottom, g_screenHeight, [&](int64_t i) {
        const int64_t s = cornerReach(i, diameter);
        // With x 0, width 20 and diameter 10, step 0 gives columns 5 to 14 and step 1, whose reach
        // is 3, gives 2 to 17. The -1 keeps the two sides symmetric, because the right edge is
        // column 19.
        const int64_t from = x + half - s;
        const int64_t to = static_cast<int64_t>(x) + width - half + s - 1;
        line(from, y + i, to, y + i, colour);
        line(from, bottom - i, to, bottom - i, colour);
    });
    // The middle starts right after the last corner row and ends right before the first lower one,
    // so no row is missed between the bands.
    const int64_t firstRow = std::max<int64_t>(y + half, 0);
    const int64_t lastRow = std::min<int64_t>(static_cast<int64_t>(y) + height - half - 1, g_screenHeight - 1);
    if (x >= g_screenWidth) return;
    for (int64_t row = firstRow; row <= lastRow; ++row) hspan(x, row, width, colour);
}

// Draws four straight edges shortened by half the diameter at each end, then plots the corner
// arcs. A diameter of 0 or 1 gives no corner steps and leaves a square frame.
void G_DrawRoundRect(int x, int y, int width, int height, int diameter, Color colour) {
    if (target() == nullptr) return;
    const int64_t half = diameter >> 1;
    const int64_t right = static_cast<int64_t>(x) + width - 1;
    const int64_t bottom = static_cast<int64_t>(y) + height - 1;
    line(x + half, y, static_cast<int64_t>(x) + width - half - 1, y, colour);
    line(x + half, bottom, static_cast<int64_t>(x) + width - half - 1, bottom, colour);
    line(x, y + half, x, static_cast<int64_t>(y) + height - half - 1, colour);
    line(right, y + half, right, static_cast<int64_t>(y) + height - half - 1, colour);
    // Each arc is plotted twice, once by rows and once by columns. Where it is steep one set
    // leaves gaps between its pixels, and the other set fills them in.
    auto corners = [&](int64_t i) {
        const int64_t s = cornerReach(i, diameter);
        const int64_t left = x + half - s, rightX = static_cast<int64_t>(x) + width - half + s - 1;
        const int64_t top = y + half - s, lowY = static_cast<int64_t>(y) + height - half + s - 1;
        setPixel(left, y + i, colour);
        setPixel(rightX, y + i, colour);
        setPixel(left, bottom - i, colour);
        setPixel(rightX, bottom - i, colour);
        setPixel(x + i, top, colour);
        setPixel(x + i, lowY, colour);
        setPixel(right - i, top, colour);
        setPixel(right - i, lowY, colour);
    };
    // Four of the pixels in a step depend on a row and four on a column, so visible steps are
    // selected once per axis. Selecting by rows alone would lose arc pixels whose column is
    // stepped.
    forStepsOnScreen(half, y, bottom, g_screenHeight, corners);
    forStepsOnScreen(half, x, right, g_screenWidth, corners);
}

void G_DrawEllipse(int cx, int cy, int rx, int ry, Color colour) {
    if (rx < 0 || target() == nullptr) return;
    // rx 0 takes the formula's limit: the two ends of the vertical axis.
    forStepsOnScreen(static_cast<int64_t>(rx) + 1, cx, cx, g_screenWidth, [&](int64_t i) {
        const double ratio = rx == 0 ? 0.0 : static_cast<double>(i) / rx;
        // The same as ry * sqrt(1 - ratio * ratio). With rx 4 and ry 10, step 2 has ratio 0.5 and
        // d about 8.66, so the four pixels lie at cx +/- 2 and cy +/- 8.
        const double d = ry * std::sin(std::acos(ratio));
        const int64_t t = static_cast<int64_t>(d);
        const int64_t u = static_cast<int64_t>(-d);
        setPixel(cx + i, cy + t, colour);
        setPixel(cx - i, cy + t, colour);
        setPixel(cx + i, cy + u, colour);
        setPixel(cx - i, cy + u, colour);
    });
}

void __Ellipse(int cx, int cy, int16_t rx, int16_t ry, uint8_t fill, Color fillColour, uint8_t outline,
               Color outlineColour, G_PixelFunction plot) {
    if (fill == 0 && outline == 0) return;
    // An outline without a plot function is dropped, while the fill still goes ahead.
    if (outline != 0 && plot == nullptr) outline = 0;
    const int64_t a = rx, b = ry;
    const int64_t a2 = a * a, b2 = b * b;
    // p is the decision value that tells when to move inward, and py holds 2 * a2 * y, updated
    // with y instead of being multiplied out again. Radii 4 and 3 visit (0,3), (1,3), (2,3),
    // (3,2), (4,1) and (4,0), each mirrored into four quadrants.
    int64_t p = b2 - a2 * b + a2 / 4;
    int64_t x = 0, y = b;
    int64_t py = 2 * a2 * b;
    auto step = [&]() {
        // The fill precedes the outline in each step. Later steps that stay in the same column
        // have a smaller y, so their shorter spans do not cover outline pixels already plotted.
        if (fill != 0 && target() != nullptr) {
            // The span covers rows cy - y to cy + y - 1; the row cy + y is left to the outline. At
            // y 0 the length is 0 and nothing is filled.
            const int64_t top = cy - y;
            if (top < g_screenHeight) {
                for (const int64_t column : {cx + x, cx - x})
                    if (column >= 0 && column < g_screenWidth) vspan(column, top, 2 * y, fillColour);
            }
        }
        if (outline != 0) {
            // No cutting happens here and a missing target does not stop the calls: plot receives
            // every point and must do its own range test.
            plot(G_wrap32(cx + x), G_wrap32(cy + y), outlineColour);
            plot(G_wrap32(cx - x), G_wrap32(cy + y), outlineColour);
            plot(G_wrap32(cx + x), G_wrap32(cy - y), outlineColour);
            plot(G_wrap32(cx - x), G_wrap32(cy - y), outlineColour);
        }
    };
    // The flat part of the curve: x advances on every step and y only when p is positive. It is
    // skipped when either radius is 0 or ry is negative, since py is then not positive.
    if (py > 0) {
        do {
            step();
            if (p > 0) {
                --y;
                py -= 2 * a2;
                p -= py;
            }
            p += b2 + 2 * b2 * (x + 1);
            ++x;
        } while (py > 2 * b2 * x);
    }
    // The loop below ends only on reaching y 0 while counting down, so a negative y must not enter
    // it. This is also why a negative ry draws nothing.
    if (y >= 0) {
        int64_t px = 2 * b2 * x;
        // Converts the decision value for the steep part, where y falls on every step and x
        // advances only when p is negative. With rx 0, x stays 0 and the vertical axis is drawn.
        p += (3 * (a2 - b2) / 2 - (px + py)) / 2;
        for (;;) {
            step();
            if (y == 0) break;
            if (p < 0) {
                ++x;
                px += 2 * b2;
                p += px;
            }
            --y;
            py -= 2 * a2;
            p += a2 - py;
        }
    }
}

// Centre and radii are narrowed to 16 bits before drawing, so a centre of 40000 becomes -25536.
void G_FillOval(int cx, int cy, int rx, int ry, Color colour) {
    if (target() == nullptr) return;
    __Ellipse(static_cast<int16_t>(cx), static_cast<int16_t>(cy), static_cast<int16_t>(rx), static_cast<int16_t>(ry),
              1, colour, 0, 0, G_SetPixel);
}

void G_DrawPolygon(const int16_t *xs, const int16_t *ys, uint32_t count, int dx, int16_t dy, Color colour) {
    if (xs == nullptr || ys == nullptr || count < 2 || target() == nullptr) return;
    auto vertexLine = [&](uint32_t i, uint32_t j) {
        line(G_wrap32(static_cast<int64_t>(xs[i]) + dx), ys[i] + dy, G_wrap32(static_cast<int64_t>(xs[j]) + dx),
             ys[j] + dy, colour);
    };
    for (uint32_t i = 0; i + 1 < count; ++i) vertexLine(i, i + 1);
    // Closes the outline. With two vertices the closing edge would only repeat the first.
    if (count > 2) vertexLine(count - 1, 0);
}

void G_FillPolygon(const int16_t *xs, const int16_t *ys, uint32_t count, int dx, int16_t dy, Color colour) {
    if (xs == nullptr || ys == nullptr || count < 2 || target() == nullptr) return;
    int64_t ymin = ys[0], ymax = ys[0], xmin = xs[0], xmax = xs[0];
    for (uint32_t i = 1; i < count; ++i) {
        ymin = std::min<int64_t>(ymin, ys[i]);
        ymax = std::max<int64_t>(ymax, ys[i]);
        xmin = std::min<int64_t>(xmin, xs[i]);
        xmax = std::max<int64_t>(xmax, xs[i]);
    }
    // A polygon without height has no rows to fill; the row ymax itself is excluded from every
    // fill.
    if (ymax <= ymin) return;
    const int64_t left = G_wrap32(xmin + dx), right = G_wrap32(xmax + dx);
    // Rows whose screen row is off the screen draw nothing: skipped.
    const int64_t firstRow = std::max<int64_t>(ymin, -static_cast<int64_t>(dy));
    const int64_t lastRow = std::min<int64_t>(ymax - 1, static_cast<int64_t>(g_screenHeight) - 1 - dy);
    constexpr int kMaxCrossings = 256;
    int64_t crossings[kMaxCrossings];
    for (int64_t y = firstRow; y <= lastRow; ++y) {
        int n = 0;
        // Starts with the edge from the last vertex to the first, and i then trails j by one, so
        // the shape is closed without repeating a vertex.
        uint32_t i = count - 1;
        for (uint32_t j = 0; j < count; i = j++) {
            // Half-open rows: an edge crosses when exactly one end lies below.
            if ((ys[i] > y) == (ys[j] > y)) continue;
            // Keeps the array in bounds. Further crossings on the row are ignored, and those
            // already found are still filled.
            if (n == kMaxCrossings) break;
            // Horizontal edges were skipped by the test above, so the divisor is not 0. The edge
            // from (0, 0) to (10, 20) crosses row 5 at 10 * 5 / 20 = 2.
            const int64_t x = dx + xs[i] + ((static_cast<int64_t>(xs[j]) - xs[i]) * (y - ys[i])) / (ys[j] - ys[i]);
            crossings[n++] = G_wrap32(x);
        }
        if (n == 0) continue;
        // Crossings come in vertex order; sorting them left to right lets neighbours be paired as
        // entry and exit.
        std::sort(crossings, crossings + n);
        if (crossings[0] >= right) continue;
        const int64_t row = y + dy;
        // Fills between the first and second crossing, the third and fourth, and so on, leaving
        // the gaps as holes. The end is excluded: crossings 0 and 10 fill columns 0 to 9.
        for (int k = 0; k + 1 < n; k += 2) {
            int64_t a = crossings[k], b = crossings[k + 1];
            if (a >= right) break;
            if (b <= left) continue;
            a = std::max(a, left);
            b = std::min(b, right);
            if (row < g_screenHeight && a < g_screenWidth) hspan(a, row, b - a, colour);
        }
    }
}

// Returns 0, the one handle value for which G_DrawXORRect draws.
int G_SetDirectDrawHDC(void) { return 0; }

// Stores a plain frame of colour 0 without combining it with the old pixels, so a second identical
// call does not undo the first.
void G_DrawXORRect(int handle, int x, int y, int width, int height) {
    if (handle == 0) G_DrawRect(x, y, width, height, 0);
}

void G_RestoreHDC(int) {}

// --- View ---------------------------------------------------------------------------------------

void G_DrawViewBegin(void) {
    if (Pevrix.debug_level >= 2) std::printf("G_DrawViewBegin()\n");
}

void G_DrawViewEnd(void) {}

void G_ClearScreen(void) {}

void init_8bpp_color_table(void) {}

void G_flushFrameBuffer(void) {
    // The copy belongs to the virtual frame buffer's geometry: nothing while
    // an offscreen drawing holds the screen size.
    if (pVirtualFrameBuffer == nullptr || g_deviceScreen == nullptr || g_tempFrameBuffer != nullptr) return;
    const int64_t W = g_screenWidth, H = g_screenHeight;
    if (W <= 0 || H <= 0) return;
    // The flag is consumed here, so clearing and centring happen once per request. Copies in
    // between reuse the stored offset.
    if (g_invalidate != 0) {
        g_invalidate = 0;
        std::fill_n(g_deviceScreen, W * H, G_GetBgColor());
        int64_t ox = 0, oy = 0;
        // Centres the page on an axis only where it is smaller than the screen. A 100 x 100 page
        // on 1024 x 768 gives offsets -462 and -334, so its origin lands at column 462, row 334.
        if (Pevrix.view_alignment == 4) {
            if (vadWidth < W) ox = -((W - vadWidth) >> 1);
            if (vadHeight < H) oy = -((H - vadHeight) >> 1);
        }
        scroller_point.x = static_cast<int16_t>(ox);
        scroller_point.y = static_cast<int16_t>(oy);
    }
    const int64_t ox = scroller_point.x, oy = scroller_point.y;
    const int64_t w = std::min<int64_t>(vadWidth, W), h = std::min<int64_t>(vadHeight, H);
    const bool upright = g_orientation == 0 || g_orientation == 4 || g_orientation < 0 || g_orientation > 4;
    // Source and device layouts are identical in this case, so the whole screen is copied at once,
    // including the area outside the page.
    if (upright && ox == 0 && oy == 0) {
        std::memcpy(g_deviceScreen, pVirtualFrameBuffer, static_cast<size_t>(W * H) * sizeof(Color));
        return;
    }
    // Otherwise only the visible part of the page is copied, and the area around it keeps the
    // colour of the last clear.
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            // Device position (column, row) upright; a stale offset never
            // writes beside the device screen.
            const int64_t col = x - ox, row = y - oy;
            if (col < 0 || col >= W || row < 0 || row >= H) continue;
            int64_t index;
            // Orientations 1 and 3 use device rows of H words. With W 4 and H 3, the position (0,
            // 0) maps to index 9 for orientation 1, 11 for 2, 2 for 3 and 0 when upright.
            switch (g_orientation) {
            case 2: index = W * H - 1 - (row * W + col); break;
            case 3: index = col * H + (H - 1 - row); break;
            case 1: index = (W - 1 - col) * H + row; break;
            default: index = row * W + col; break;
            }
            g_deviceScreen[index] = pVirtualFrameBuffer[y * W + x];
        }
    }
}
