// Random primitive, helper and blit calls with random 32-bit arguments into
// a 37 x 23 frame buffer between guard words: nothing may be written
// outside the buffer, nor may any call read or compute out of bounds. The
// styled and wide operations also draw nothing beyond their arguments' box
// grown by the line width and an arrow head.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <climits>
#include <vector>

#include "editor/graphics/blt.h"
#include "editor/graphics/drawmeth.h"
#include "editor/graphics/font.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv2.h"
#include "editor/graphics/graphdrv_gradient.h"
#include "editor/graphics/graphdrv_styled.h"

namespace {

// The guard is counted in words, so 64 lie on each side of the 851 pixels.
constexpr int kWidth = 37, kHeight = 23, kGuard = 64;
constexpr Color kGuardWord = 0x5A5A5A5A;

// Reads the fuzz bytes front to back. Once they run out every further byte is 0, so a call begun
// near the end still gets all its arguments.
struct Input {
    const uint8_t *data;
    size_t size;
    uint32_t u32() {
        uint32_t value = 0;
        // The first byte becomes the highest: 1, 2, 3, 4 give 0x01020304.
        for (int k = 0; k < 4; ++k) value = (value << 8) | byte();
        return value;
    }
    uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    int i32() {
        // Mostly small numbers near the buffer, sometimes any 32-bit value.
        const uint8_t kind = byte();
        // Read before the test below, so a number takes five bytes whichever kind it is, and
        // changing the kind does not shift what follows.
        const uint32_t raw = u32();
        // Three quarters of the kinds give -118 to 137, which straddles the edges of the buffer: a
        // low byte of 0xFF is -1 and yields 9.
        if (kind < 192) return static_cast<int>(static_cast<int8_t>(raw & 0xFF)) + 10;
        return static_cast<int>(raw);
    }
    // Near the buffer, or anywhere within 4096 of it.
    int coordinate() {
        const uint8_t kind = byte();
        const uint32_t raw = u32();
        if (kind < 192) return static_cast<int>(static_cast<int8_t>(raw & 0xFF)) + 10;
        // The remainder is 0 to 8192, so the result runs from -4096 to 4096.
        return static_cast<int>(raw % 8193) - 4096;
    }
    double angle() {
        // Three of eight choices are special values: not a number, a huge angle and a tiny
        // negative one. The others are sevenths between about -4681 and 4681.
        switch (byte() & 7) {
        case 0: return __builtin_nan("");
        case 1: return 1e300;
        case 2: return -1e-300;
        default: return static_cast<int16_t>(u32()) / 7.0;
        }
    }
};

// One styled or wide operation with its arguments; the box (x0, y0, x1,
// y1) the arguments span.
struct Box {
    // 64 bits wide, so that a corner plus an extent, both 32-bit, cannot overflow. Both ends are
    // inclusive.
    int64_t x0, y0, x1, y1;
    // Taking the minimum and the maximum lets a negative extent grow the box to the left or
    // upwards.
    void add(int64_t x, int64_t y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

// Makes one random call and returns the box of its arguments; *lw receives the effective line
// width, from which the caller works out how far drawing may pass the box. The arrays are scratch
// space of the caller and need room for 40 points.
Box styledCall(Input &in, Color colour, int16_t *xs, int16_t *ys, int *lw) {
    const int kind = in.byte() % 6;
    // Styles run from -3 to 12 and widths from -5 to 300, so negative values are tried as well.
    const int style = static_cast<int>(in.byte() % 16) - 3;
    const int width = static_cast<int>(in.u32() % 306) - 5;
    *lw = G_lineWidth(width);
    const int x = in.coordinate(), y = in.coordinate(), a = in.coordinate(), b = in.coordinate();
    Box box{x, y, x, y};
    switch (kind) {
    case 0:
        G_DrawRect2(x, y, a, b, colour, style, width);
        box.add(int64_t{x} + a, int64_t{y} + b);
        break;
    case 1: {
        // Corners within the box: a larger diameter draws outside it.
        const int d = a > 0 && b > 0 ? static_cast<int>(in.u32() % (std::min(a, b) + 1u)) : in.byte();
        // With a = 10 and b = 6 the diameter is 0 to 6. If either extent is zero or negative, it
        // is any byte instead.
        G_DrawRoundRect2(x, y, a, b, d, colour, style, width);
        box.add(int64_t{x} + a, int64_t{y} + b);
        break;
    }
    case 2:
        G_DrawLine2(x, y, a, b, colour, style, width, in.byte() % 8);
        // Here a and b are the end point itself, not an extent, so they are not added to x and y.
        box.add(a, b);
        break;
    case 3:
    case 4: {
        const uint32_t count = in.byte() % 41;
        const bool none = (in.byte() & 7) == 0;
        // Starts inside out, so the first point added sets all four sides and the starting x and y
        // do not count as a point.
        box = Box{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
        for (uint32_t k = 0; k < count; ++k) {
            xs[k] = static_cast<int16_t>(in.coordinate());
            ys[k] = static_cast<int16_t>(in.coordinate());
            // Both parts lie within 4096 of zero, so the sum stays within 8192 and the 16-bit cast
            // leaves it unchanged.
            box.add(static_cast<int16_t>(xs[k] + x), static_cast<int16_t>(ys[k] + y));
        }
        // One time in eight a null array is passed, xs for the polyline and ys for the polygon,
        // while the count stays as it was.
        if (kind == 3)
            G_DrawPolyline2(none ? nullptr : xs, ys, count, x, y, colour, style, width, in.byte() % 8);
        else
            G_DrawPolygon2(xs, none ? nullptr : ys, count, x, y, colour, style, width);
        // Without points the extreme starting values would remain and every changed pixel would
        // count as outside; this is an empty box at the origin.
        if (count == 0) box = Box{0, 0, -1, -1};
        break;
    }
    default:
        if ((in.byte() & 1) != 0) {
            drawOval2(x, y, a, b, colour, style, width);
            // This oval is given by its centre and radii, so the box reaches out on both sides;
            // the ellipse below takes a corner and extents.
            box = Box{int64_t{x} - std::abs(int64_t{a}), int64_t{y} - std::abs(int64_t{b}), int64_t{x} + std::abs(int64_t{a}),
                      int64_t{y} + std::abs(int64_t{b})};
        } else {
            G_Ellipse2(x, y, a, b, in.byte() & 1, colour, in.byte() & 1, colour, style, width);
            box.add(int64_t{x} + a, int64_t{y} + b);
        }
        break;
    }
    return box;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<Color> frame(kGuard + kWidth * kHeight + kGuard, kGuardWord);
    // The drawing code gets a pointer past the front guard, so a write just before the first pixel
    // lands in a guard word.
    Color *screen = frame.data() + kGuard;
    std::fill_n(screen, kWidth * kHeight, 0x00ABCDEF);
    pVirtualFrameBuffer = screen;
    g_screenWidth = kWidth;
    g_screenHeight = kHeight;
    std::vector<Color> device(kWidth * kHeight);
    g_deviceScreen = device.data();

    Input in{data, size};
    const Color image[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t alpha[16] = {0, 1, 127, 128, 255, 3, 200, 9, 0, 255, 255, 0, 64, 65, 66, 67};
    const uint8_t mask[8] = {0xA5, 0xFF, 0x00, 0x81, 0x7E, 0x18, 0xC3, 0x3C};
    int16_t xs[64], ys[64];
    // The rectangles, the list and the surface live outside the loop because pointers to them are
    // handed over in one step and may still be in use in later ones.
    ClipRect rects[3];
    UVector clip;
    V_init(&clip);
    OffscreenSurface surface{0, 0, 0, 0, nullptr};
    std::vector<Color> offscreen;

    // At most 32 steps run. Clipping, offscreen drawing and orientation carry over from one step
    // to the next, so calls are also tried in combination.
    for (int step = 0; step < 32 && in.size > 0; ++step) {
        const uint8_t op = in.byte();
        const Color colour = in.u32();
        if (op % 32 == 31) {
            // The copy shows which pixels this one call changed; a pixel overwritten with its own
            // colour goes unnoticed.
            const std::vector<Color> before(screen, screen + kWidth * kHeight);
            GradientSpec g{};
            g.kind = static_cast<uint8_t>(in.byte() % 4);
            g.centreX = in.byte();
            g.centreY = in.byte();
            // Usually a byte scaled to 0 to 359 degrees (255 * 361 / 256 is 359), otherwise any
            // 16-bit value.
            g.angle = static_cast<int16_t>(in.byte() < 224 ? in.byte() * 361 / 256 : static_cast<int>(in.u32()));
            g.colour1 = colour;
            g.colour2 = in.u32();
            const int x = in.coordinate(), y = in.coordinate();
            // Mostly -2 to 45, so empty, negative and wider-than-buffer sizes all occur.
            const int w = in.byte() < 224 ? in.byte() % 48 - 2 : in.i32();
            const int h = in.byte() < 224 ? in.byte() % 48 - 2 : in.i32();
            const uint8_t shape = in.byte() % 4;
            if (shape == 0) G_FillRectGradient(x, y, w, h, &g);
            if (shape == 1) G_FillRoundRectGradient(x, y, w, h, in.i32(), &g);
            if (shape == 2) G_FillEllipseGradient(x, y, w, h, &g);
            // The far end saturates instead of overflowing: the harness, not the
            // drawing code, adds here.
            const auto end = [](int64_t v) {
                // With x = 10 and w = 2147483647 the sum 2147483657 becomes 2147483647.
                return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
            };
            if (shape == 3)
                _G_DrawLine(x, y, end(int64_t{x} + w), end(int64_t{y} + h), colour, g.colour2, in.i32(), in.i32());
            // Lines and gradients of kind 1 are not held to the box; for them only the guard words
            // count. The others may go one pixel past it: x = 5 and w = 10 allow columns 4 to 15.
            const bool boxed = shape != 3 && g.kind != 1;
            for (int py = 0; boxed && py < kHeight; ++py)
                for (int px = 0; px < kWidth; ++px)
                    if (screen[py * kWidth + px] != before[static_cast<size_t>(py) * kWidth + px] &&
                        (px < int64_t{x} - 1 || px > int64_t{x} + w || py < int64_t{y} - 1 || py > int64_t{y} + h))
                        std::abort();
            continue;
        }
        if (op % 32 == 30) {
            // Styled operations never draw beyond their arguments' box
            // grown by the width and an arrow head.
            const std::vector<Color> before(screen, screen + kWidth * kHeight);
            int lw = 1;
            const Box box = styledCall(in, colour, xs, ys, &lw);
            // A width of 1 allows 1 + 4 * 4 = 17 pixels around the box, a width of 10 allows 50.
            const int64_t grow = lw + 4 * std::max(lw, 4);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    if (screen[y * kWidth + x] != before[static_cast<size_t>(y) * kWidth + x] &&
                        (x < box.x0 - grow || x > box.x1 + grow || y < box.y0 - grow || y > box.y1 + grow))
                        std::abort();
            continue;
        }
        switch (op % 32) {
        case 0: G_SetPixel(in.i32(), in.i32(), colour); break;
        case 1: G_DrawLine(in.i32(), in.i32(), in.i32(), in.i32(), colour); break;
        case 2: G_DrawRect(in.i32(), in.i32(), in.i32(), in.i32(), colour); break;
        case 3: G_FillRect(in.i32(), in.i32(), in.i32(), in.i32(), colour); break;
        case 4: G_FillRoundRect(in.i32(), in.i32(), in.i32(), in.i32(), in.i32(), colour); break;
        case 5: G_DrawRoundRect(in.i32(), in.i32(), in.i32(), in.i32(), in.i32(), colour); break;
        case 6: G_DrawEllipse(in.i32(), in.i32(), in.i32(), in.i32(), colour); break;
        case 7: G_FillOval(in.i32(), in.i32(), in.i32(), in.i32(), colour); break;
        case 8:
        case 9: {
            // Up to 64 points, exactly what xs and ys hold.
            const uint32_t count = in.byte() % 65;
            for (uint32_t k = 0; k < count; ++k) {
                xs[k] = static_cast<int16_t>(in.i32());
                ys[k] = static_cast<int16_t>(in.i32());
            }
            const int dx = in.i32();
            const int16_t dy = static_cast<int16_t>(in.i32());
            if (op % 32 == 8) {
                G_FillPolygon(xs, ys, count, dx, dy, colour);
            } else {
                G_DrawPolygon(xs, ys, count, dx, dy, colour);
            }
            break;
        }
        case 10: DM_DrawButton(in.byte() & 1, in.i32(), in.i32(), in.i32(), in.i32(), in.i32(), colour); break;
        case 11: DM_DrawEditField("x", in.i32(), in.i32(), in.i32(), in.i32(), colour); break;
        case 12:
            DM_DrawSymbolB(in.byte() % 112, in.i32(), in.i32(), in.i32(), in.i32(), colour, in.i32());
            break;
        case 13: {
            // At most 4 by 4, so the source never needs more than the 16 pixels of image.
            const int w = in.byte() % 5, h = in.byte() % 5;
            BLT_Image(in.i32(), in.i32(), in.i32(), in.i32(), image, w, h);
            break;
        }
        case 14: BLT_TransparentImage(in.i32(), in.i32(), in.i32(), in.i32(), image, 4, 4, colour); break;
        case 15: BLT_RGBAImage(in.i32(), in.i32(), in.i32(), in.i32(), image, alpha, 4, 4); break;
        case 16: {
            const int mode = in.byte() % 4;
            // The mode decides what the untyped pointer refers to: one colour for 1, the alpha
            // bytes for 2. Modes 0 and 3 get null.
            const void *extra = mode == 1 ? static_cast<const void *>(&colour) : mode == 2 ? alpha : nullptr;
            // The remainder keeps its sign, so target sizes run from -199 to 199, which also
            // limits the work of one call.
            BLT_StretchImageImpl(in.i32(), in.i32(), in.i32() % 200, in.i32() % 200, image, 1 + in.byte() % 4,
                                 1 + in.byte() % 4, mode, extra);
            break;
        }
        case 17: {
            const int mode = in.byte() % 3;
            const void *extra = mode == 1 ? static_cast<const void *>(&colour) : mode == 2 ? alpha : nullptr;
            BLT_RotImage(in.i32(), in.i32(), 1 + in.byte() % 4, 1 + in.byte() % 4, image, 4, 4, in.i32(), in.i32(),
                         mode, extra, in.angle());
            break;
        }
        case 18: {
            const int mode = in.byte() % 3;
            const void *extra = mode == 1 ? static_cast<const void *>(&colour) : mode == 2 ? alpha : nullptr;
            BLT_StretchRotImage(in.i32(), in.i32(), in.i32() % 100, in.i32() % 100, image, 1 + in.byte() % 4,
                                1 + in.byte() % 4, in.i32(), in.i32(), mode, extra, in.angle());
            break;
        }
        case 19: {
            // A window inside the 4 x 4 image: stride below the width reads
            // overlapping rows, never outside.
            const int w = in.byte() % 5, h = in.byte() % 5, stride = in.byte() % 5;
            const int ix = stride > 0 ? in.byte() % stride : 0;
            // One past the last pixel read. An offset of 1, three rows, stride 4 and width 4 give
            // 1 + 8 + 4 = 13 and are drawn; an offset of 3 with four rows gives 19 and is skipped.
            const int last = ix + (h > 0 ? (h - 1) * stride : 0) + w;
            if (last <= 16) BLT_ImageExtended(in.i32(), in.i32(), w, h, image, ix, 0, stride);
            break;
        }
        case 20: {
            const int bytesPerRow = 1 + in.byte() % 2;
            // Rows times bytes per row stay within the 8 mask bytes: up to 8 rows of one byte or 4
            // rows of two.
            const int height = in.byte() % (8 / bytesPerRow + 1);
            BLT_ColorExpand(mask, bytesPerRow, in.i32(), in.i32(), in.byte() % 17, height, colour, in.i32(), in.i32());
            break;
        }
        case 21: BLT_WriteBlt(image, in.i32(), in.i32(), in.byte() % 17); break;
        case 22: {
            // Room for the largest rectangle, 4 by 4; both calls use the same buffer and place.
            std::vector<Color> linear(16);
            const int w = in.byte() % 5, h = in.byte() % 5;
            const int x = in.i32(), y = in.i32();
            BLT_MoveBltLinearRect2Dest(linear.data(), x, y, w, h);
            BLT_MoveBltLinearSrc2RectDest(linear.data(), x, y, w, h);
            break;
        }
        case 23: {
            const int n = in.byte() % 4;
            // The list is emptied before its rectangles are overwritten. It is refilled even when
            // null is passed below, and with n = 0 an empty list can be passed.
            V_removeAllElements(&clip, nullptr);
            for (int k = 0; k < n; ++k) {
                rects[k] = {static_cast<int16_t>(in.i32()), static_cast<int16_t>(in.i32()),
                            static_cast<int16_t>(in.i32()), static_cast<int16_t>(in.i32())};
                V_addElement(&clip, &rects[k]);
            }
            G_setClippingRegionsListPointer((in.byte() & 1) != 0 ? &clip : nullptr);
            break;
        }
        case 24: {
            // An offscreen drawing over a buffer of the fuzzer's own: no heap.
            if (G_getTemporaryFrameBufferPtr() != nullptr) break;
            surface = {in.i32(), in.i32(), 1 + in.byte() % 9, 1 + in.byte() % 9, nullptr};
            // The buffer address is taken only after this, because assign may move the storage.
            // The test above keeps that from happening while an offscreen drawing is active.
            offscreen.assign(static_cast<size_t>(surface.width) * surface.height, 0);
            surface.buffer = offscreen.data();
            beginGraphicPainterOffscreenDrawing(&surface);
            break;
        }
        case 25:
            // May come without a matching begin, which is tried on purpose. The buffer pointer is
            // dropped only once no temporary frame buffer is set.
            endGraphicPainterOffsetDrawing(&surface, in.byte() & 1);
            if (G_getTemporaryFrameBufferPtr() == nullptr) surface.buffer = nullptr;
            break;
        case 26:
            g_orientation = in.byte() % 6;
            vadWidth = in.i32();
            vadHeight = in.i32();
            if ((in.byte() & 1) != 0) G_Invalidate();
            G_flushFrameBuffer();
            break;
        case 27: DM_DrawScrollSymbol(107 + (in.byte() & 1), in.i32(), in.i32(), in.i32(), in.i32(), colour, in.i32()); break;
        case 28: {
            char text[8];
            for (char &c : text) c = static_cast<char>(in.byte());
            // The bytes are arbitrary, including broken multi-byte sequences, so the end has to be
            // set by hand.
            text[7] = '\0';
            G_GetStringWidth(text, in.i32());
            int bytes = 0;
            FO_GetUnicodeCharWidth(nullptr, text, &bytes);
            break;
        }
        default: G_ClearRect(in.i32(), in.i32(), in.i32(), in.i32()); break;
        }
    }
    // The drawing code's globals outlive this function, while the clip list, the frame and the
    // offscreen pixels do not, so each is detached before returning.
    G_resetOffscreenDrawing();
    G_setClippingRegionsListPointer(nullptr);
    V_removeAllElements(&clip, nullptr);
    // Checked once after all steps, so a stray write by any of them is caught, though not which
    // one made it.
    for (int k = 0; k < kGuard; ++k)
        if (frame[k] != kGuardWord || frame[kGuard + kWidth * kHeight + k] != kGuardWord) std::abort();
    pVirtualFrameBuffer = nullptr;
    g_deviceScreen = nullptr;
    // Put back to fixed values so that the next input does not depend on this one.
    g_orientation = 0;
    vadWidth = vadHeight = 100;
    return 0;
}
