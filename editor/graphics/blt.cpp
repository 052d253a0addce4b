// Per-pixel work is integer fixed point: 1/1024 for scaling, 1/128 for
// rotation, the sine and cosine taken once per call. No blit allocates.
#include "editor/graphics/blt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/graphics/graphdrv.h"

namespace {

// Gives the frame buffer, or null while the screen has no area. forVisibleRuns repeats this test,
// so a lambda that captured a null buffer does not run.
Color *target() {
    Color *buffer = G_getFrameBufferPtr();
    return g_screenWidth > 0 && g_screenHeight > 0 ? buffer : nullptr;
}

inline Color *pixelAt(Color *buffer, int64_t x, int64_t y) { return buffer + (y * g_screenWidth + x); }

// Calls run(row, from, to) for every run of the destination rectangle
// [x0, x1] x [y0, y1] that lies on the screen and, when asked, inside the
// clipping list's rectangles (once per rectangle).
template <typename Run>
void forVisibleRuns(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool useClipList, Run run) {
    if (target() == nullptr) return;
    // Both ends are inclusive. Columns -3 to 6 become 0 to 6, and the callback works out from the
    // cut start how many source pixels to skip.
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, g_screenWidth - 1);
    y1 = std::min<int64_t>(y1, g_screenHeight - 1);
    if (x0 > x1 || y0 > y1) return;
    const UVector *list = useClipList ? G_getClippingRegionsListPointer() : nullptr;
    if (list == nullptr) {
        for (int64_t row = y0; row <= y1; ++row) run(row, x0, x1);
        return;
    }
    UEnumeration cursor;
    V_elements(list, &cursor);
    while (ENUM_hasMoreElements(&cursor)) {
        const ClipRect *r = static_cast<const ClipRect *>(ENUM_nextElement(&cursor));
        if (r == nullptr) continue;
        // The far edge x + width is itself inside: a rectangle at 10 with width 9 admits columns
        // 10 to 19. The sum is made in 64 bits so a huge width cannot wrap to a negative edge.
        const int64_t a = std::max<int64_t>(x0, r->x), b = std::min<int64_t>(x1, static_cast<int64_t>(r->x) + r->width);
        const int64_t top = std::max<int64_t>(y0, r->y);
        const int64_t bottom = std::min<int64_t>(y1, static_cast<int64_t>(r->y) + r->height);
        if (a > b) continue;
        for (int64_t row = top; row <= bottom; ++row) run(row, a, b);
    }
}

// d + floor(a (s - d) / 2^shift) per colour channel (shift 8; 9 blends at
// half the alpha); the target's top byte stays.
inline Color blend(Color target, Color source, int alpha, int shift8or9 = 8) {
    Color out = target & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((target >> shift) & 0xFF), s = static_cast<int>((source >> shift) & 0xFF);
        // The shift rounds down: d 100, s 0 and alpha 128 give -12800 >> 8 = -50, so 50. At alpha
        // 255 a source of 255 over 0 reaches 254, which is why callers copy opaque pixels instead
        // of blending them.
        out |= static_cast<Color>((d + ((alpha * (s - d)) >> shift8or9)) & 0xFF) << shift;
    }
    return out;
}

// Writes one pixel of a mode: plain, keyed (skipped when equal to the key),
// or blended with its alpha.
inline void put(Color *pixel, Color colour, int mode, const void *extra, int alpha) {
    if (mode == BLT_MODE_KEYED) {
        // All 32 bits are compared, so a pixel whose top byte differs from the key's is drawn even
        // when its colour matches. The pointer is read without a test; modeUsable must have passed
        // first.
        if (colour != *static_cast<const Color *>(extra)) *pixel = colour;
    } else if (mode == BLT_MODE_ALPHA) {
        if (alpha == 255) {
            *pixel = colour;
        } else if (alpha != 0) {
            *pixel = blend(*pixel, colour, alpha);
        }
    } else {
        *pixel = colour;
    }
}

inline bool modeUsable(int mode, const void *extra) {
    return mode == BLT_MODE_PLAIN || ((mode == BLT_MODE_KEYED || mode == BLT_MODE_ALPHA) && extra != nullptr);
}

// The bilinear formula of one 8-bit channel (fractions in 1/1024), taken
// modulo 256.
inline int64_t bilinear(int64_t c00, int64_t c01, int64_t c10, int64_t c11, int64_t fx, int64_t fy) {
    // Multiplying before dividing keeps the fractions. With corners 10, 20, 30, 40 and both
    // fractions 512, the top edge gives 10 + 5 = 15, the step down is 20 * 512 / 1024 = 10, and
    // the result is 25.
    const int64_t c = c00 + (c01 - c00) * fx / 1024 + ((c10 - c00 + (c00 + c11 - c10 - c01) * fx / 1024) * fy / 1024);
    return c & 0xFF;
}

// The rotation factors in 1/128; false for an angle that is no number.
bool rotationFactors(double angle, int64_t *c, int64_t *s) {
    if (!std::isfinite(angle)) return false;
    // Whole turns are taken off first, which keeps the radians small. The factors are cut towards
    // zero: 90 degrees gives c 0 and s 128, while 45 degrees gives 90 for both instead of 90.5, so
    // a turned image is slightly off its exact size.
    const double radians = std::fmod(angle, 360.0) * M_PI / 180.0;
    *c = static_cast<int64_t>(std::cos(radians) * 128);
    *s = static_cast<int64_t>(std::sin(radians) * 128);
    return true;
}

// The keyed and alpha copies: nothing at a negative position, else the plain
// copy's geometry decided per pixel.
void copyPerPixel(int x, int y, int width, int height, const Color *image, int imageWidth, int imageHeight, int mode,
                  const void *extra) {
    if (image == nullptr || x < 0 || y < 0 || !modeUsable(mode, extra)) return;
    const int64_t w = std::min(width, imageWidth), h = std::min(height, imageHeight);
    if (w <= 0 || h <= 0) return;
    Color *buffer = target();
    forVisibleRuns(x, y, x + w - 1, y + h - 1, true, [&](int64_t row, int64_t from, int64_t to) {
        // An offset that makes source + col the image index. With x 10, imageWidth 4 and the
        // second row it is 4 - 10 = -6, and column 10 then reads index 4, the start of that image
        // row. The alpha plane shares this index, one byte per pixel.
        const int64_t source = (row - y) * imageWidth - x;
        for (int64_t col = from; col <= to; ++col) {
            const int alpha = mode == BLT_MODE_ALPHA ? static_cast<const uint8_t *>(extra)[source + col] : 255;
            put(pixelAt(buffer, col, row), image[source + col], mode, extra, alpha);
        }
    });
}

} // namespace

// Copies whole runs, and unlike the keyed and alpha copies it accepts a negative position: from -
// x is then the number of hidden pixels to skip. The image must not overlap the target, since
// memcpy moves the rows.
void BLT_Image(int x, int y, int width, int height, const Color *image, int imageWidth, int imageHeight) {
    if (image == nullptr) return;
    const int64_t w = std::min(width, imageWidth), h = std::min(height, imageHeight);
    if (w <= 0 || h <= 0) return;
    Color *buffer = target();
    forVisibleRuns(x, y, x + w - 1, y + h - 1, true, [&](int64_t row, int64_t from, int64_t to) {
        std::memcpy(pixelAt(buffer, from, row), image + ((row - y) * imageWidth + (from - x)),
                    static_cast<size_t>(to - from + 1) * sizeof(Color));
    });
}

void BLT_TransparentImage(int x, int y, int width, int height, const Color *image, int imageWidth, int imageHeight,
                          Color key) {
    copyPerPixel(x, y, width, height, image, imageWidth, imageHeight, BLT_MODE_KEYED, &key);
}

void BLT_RGBAImage(int x, int y, int width, int height, const Color *image, const uint8_t *alpha, int imageWidth,
                   int imageHeight) {
    copyPerPixel(x, y, width, height, image, imageWidth, imageHeight, BLT_MODE_ALPHA, alpha);
}

void BLT_StretchImage(int x, int y, int width, int height, const Color *image, int imageWidth, int imageHeight) {
    BLT_StretchImageImpl(x, y, width, height, image, imageWidth, imageHeight, BLT_MODE_PLAIN, nullptr);
}

void BLT_StretchTranspImage(int x, int y, int width, int height, const Color *image, int imageWidth, int imageHeight,
                            const Color *key) {
    BLT_StretchImageImpl(x, y, width, height, image, imageWidth, imageHeight, BLT_MODE_KEYED, key);
}

void BLT_StretchRGBAImage(int x, int y, int width, int height, const Color *image, const uint8_t *alpha,
                          int imageWidth, int imageHeight) {
    BLT_StretchImageImpl(x, y, width, height, image, imageWidth, imageHeight, BLT_MODE_ALPHA, alpha);
}

// Walks the destination and samples the image at matching points, so enlarging leaves no holes.
// The first pixels coincide, and the last destination pixel falls on or just before the last image
// pixel because the steps are truncated.
void BLT_StretchImageImpl(int x, int y, int width, int height, const Color *image, int imageWidth, int imageHeight,
                          int mode, const void *extra) {
    if (image == nullptr || width <= 0 || height <= 0 || imageWidth <= 0 || imageHeight <= 0 ||
        !modeUsable(mode, extra))
        return;
    // A destination one pixel wide or high takes the first column or row.
    const int64_t stepX = width > 1 ? (static_cast<int64_t>(imageWidth - 1) * 1024) / (width - 1) : 0;
    // Stretching 3 rows to 5 gives 2 * 1024 / 4 = 512 a row, so row 1 lies halfway between image
    // rows 0 and 1. The divisor height - 1 lines up the ends and is the reason a height of 1 needs
    // its own case.
    const int64_t stepY = height > 1 ? (static_cast<int64_t>(imageHeight - 1) * 1024) / (height - 1) : 0;
    const uint8_t *alphaPlane = static_cast<const uint8_t *>(extra);
    Color *buffer = target();
    forVisibleRuns(x, y, static_cast<int64_t>(x) + width - 1, static_cast<int64_t>(y) + height - 1, true,
                   [&](int64_t row, int64_t from, int64_t to) {
        const int64_t v = (row - y) * stepY;
        const int64_t r0 = v >> 10, fy = v & 1023;
        const int64_t r1 = std::min<int64_t>(r0 + 1, imageHeight - 1);
        for (int64_t col = from; col <= to; ++col) {
            const int64_t u = (col - x) * stepX;
            const int64_t c0 = u >> 10, fx = u & 1023;
            const int64_t c1 = std::min<int64_t>(c0 + 1, imageWidth - 1);
            const int64_t i00 = r0 * imageWidth + c0, i01 = r0 * imageWidth + c1;
            const int64_t i10 = r1 * imageWidth + c0, i11 = r1 * imageWidth + c1;
            const Color p00 = image[i00], p01 = image[i01], p10 = image[i10], p11 = image[i11];
            Color c = 0;
            for (int shift = 0; shift < 24; shift += 8)
                c |= static_cast<Color>(bilinear((p00 >> shift) & 0xFF, (p01 >> shift) & 0xFF, (p10 >> shift) & 0xFF,
                                                 (p11 >> shift) & 0xFF, fx, fy))
                     << shift;
            Color *pixel = pixelAt(buffer, col, row);
            if (mode == BLT_MODE_KEYED) {
                const Color key = *static_cast<const Color *>(extra);
                // One key pixel among the four neighbours drops the destination pixel, which keeps
                // the key colour from bleeding into the edges. put then still drops a mixed colour
                // that happens to equal the key.
                if (p00 == key || p01 == key || p10 == key || p11 == key) continue;
                put(pixel, c, mode, extra, 255);
            } else if (mode == BLT_MODE_ALPHA) {
                const int alpha = static_cast<int>(
                    bilinear(alphaPlane[i00], alphaPlane[i01], alphaPlane[i10], alphaPlane[i11], fx, fy));
                put(pixel, c, mode, extra, alpha);
            } else {
                *pixel = c;
            }
        }
    });
}

// Goes over the screen area the turned image can cover and turns each point back to find its image
// pixel, so no gaps appear. The image is not scaled: the two unnamed sizes are unused and width is
// the row length, so image and alpha plane need width * height entries.
void BLT_RotImage(int x, int y, int width, int height, const Color *image, int, int, int centreX, int centreY, int mode,
                  const void *extra, double angle) {
    int64_t c, s;
    if (image == nullptr || width <= 0 || height <= 0 || !modeUsable(mode, extra) || target() == nullptr ||
        !rotationFactors(angle, &c, &s))
        return;
    const int64_t dx = static_cast<int64_t>(centreX) - x, dy = static_cast<int64_t>(centreY) - y;
    const int64_t corners[4][2] = {{-dx, -dy}, {width - dx, -dy}, {-dx, height - dy}, {width - dx, height - dy}};
    int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    for (const auto &corner : corners) {
        // Turns a corner forward, in 1/128 pixel. At 90 degrees (c 0, s 128) the offset (10, 0)
        // goes to (0, -10), so a positive angle turns counter-clockwise with rows counted
        // downwards.
        const int64_t X = c * corner[0] + s * corner[1], Y = c * corner[1] - s * corner[0];
        minX = std::min(minX, X);
        maxX = std::max(maxX, X);
        minY = std::min(minY, Y);
        maxY = std::max(maxY, Y);
    }
    // The scanned area relative to the centre, widened by 5 and kept on the
    // screen.
    minX = std::max(minX / 128 - 5, -static_cast<int64_t>(centreX));
    maxX = std::min(maxX / 128 + 5, static_cast<int64_t>(g_screenWidth) - 1 - centreX);
    minY = std::max(minY / 128 - 5, -static_cast<int64_t>(centreY));
    maxY = std::min(maxY / 128 + 5, static_cast<int64_t>(g_screenHeight) - 1 - centreY);
    const uint8_t *alphaPlane = static_cast<const uint8_t *>(extra);
    for (int64_t Y = minY; Y <= maxY; ++Y) {
        bool inside = false;
        for (int64_t X = minX; X <= maxX; ++X) {
            // The opposite turn, with the centre's place in the image added. For the same 90
            // degrees, (0, -10) gives u = 1280 + 128 * dx, which is 10 pixels right of the centre
            // column.
            const int64_t u = c * X - s * Y + 128 * dx, v = s * X + c * Y + 128 * dy;
            // The signs are tested before the shift, since -1 >> 7 is still -1 and would index
            // before the image. A screen row crosses the image in one unbroken stretch, so leaving
            // it ends the row.
            if (u < 0 || v < 0 || (u >> 7) >= width || (v >> 7) >= height) {
                if (inside) break;
                continue;
            }
            inside = true;
            const int64_t index = (v >> 7) * width + (u >> 7);
            Color *pixel = G_getClippedPixelPtr(centreX + X, centreY + Y);
            if (pixel != nullptr)
                put(pixel, image[index], mode, extra, mode == BLT_MODE_ALPHA ? alphaPlane[index] : 255);
        }
    }
}

// Works the other way round from BLT_RotImage: each image pixel is spread over its block of the
// scaled destination, and the points of the block are turned onto the screen. A negative width or
// height is allowed and mirrors; zero is refused.
void BLT_StretchRotImage(int x, int y, int width, int height, const Color *image, int imageWidth, int imageHeight,
                         int centreX, int centreY, int mode, const void *extra, double angle) {
    int64_t c, s;
    if (image == nullptr || width == 0 || height == 0 || imageWidth <= 0 || imageHeight <= 0 ||
        !modeUsable(mode, extra) || target() == nullptr || !rotationFactors(angle, &c, &s))
        return;
    const int64_t W = g_screenWidth, H = g_screenHeight;
    // Only destination points whose rotated position (or its right-hand
    // neighbour) can reach the screen are walked: the screen's corners turned
    // back about the centre bound them, with room for the truncations.
    const int64_t k = c * c + s * s;
    // At 45 degrees k is 16200, not 128 * 128 = 16384. Dividing by the real value makes the
    // inverse below match the truncated factors.
    if (k == 0) return;
    int64_t minPx = INT64_MAX, maxPx = INT64_MIN, minPy = INT64_MAX, maxPy = INT64_MIN;
    const int64_t screenCorners[4][2] = {{-1, -1}, {W + 1, -1}, {-1, H + 1}, {W + 1, H + 1}};
    for (const auto &corner : screenCorners) {
        const int64_t X = corner[0] - centreX, Y = corner[1] - centreY;
        // Inverse of X = (c u + s v) / 128, Y = (c v - s u) / 128.
        const int64_t u = (128 * (c * X - s * Y)) / k, v = (128 * (s * X + c * Y)) / k;
        minPx = std::min(minPx, u);
        maxPx = std::max(maxPx, u);
        minPy = std::min(minPy, v);
        maxPy = std::max(maxPy, v);
    }
    minPx -= 4;
    maxPx += 4;
    minPy -= 4;
    maxPy += 4;
    const float ratioX = static_cast<float>(width) / static_cast<float>(imageWidth);
    const float ratioY = static_cast<float>(height) / static_cast<float>(imageHeight);
    const uint8_t *alphaPlane = static_cast<const uint8_t *>(extra);
    // The destination steps from `start` towards `end` (exclusive; backwards
    // for a negative size, which mirrors), only those in [lo, hi].
    auto walk = [](int64_t start, int64_t end, int64_t lo, int64_t hi, auto step) {
        // The end is left out so that neighbouring blocks meet without sharing a point: 0 to 3
        // visits 0, 1, 2 and 0 to -3 visits 0, -1, -2. Equal ends visit nothing.
        if (end >= start) {
            for (int64_t k = std::max(start, lo), last = std::min(end - 1, hi); k <= last; ++k) step(k);
        } else {
            for (int64_t k = std::min(start, hi), last = std::max(end + 1, lo); k >= last; --k) step(k);
        }
    };
    auto write = [&](int64_t X, int64_t Y, Color colour, int alpha, int shift) {
        if (X < 0 || X >= W || Y < 0 || Y >= H) return;
        Color *pixel = G_getClippedPixelPtr(X, Y);
        if (pixel == nullptr) return;
        if (mode == BLT_MODE_KEYED) {
            if (colour != *static_cast<const Color *>(extra)) *pixel = colour;
        } else if (mode == BLT_MODE_ALPHA) {
            // Half-strength writes (shift 9) must go through blend even at alpha 255, otherwise
            // the neighbour would be stored at full strength.
            if (alpha == 255 && shift == 8) {
                *pixel = colour;
            } else if (alpha != 0) {
                *pixel = blend(*pixel, colour, alpha, shift);
            }
        } else {
            *pixel = colour;
        }
    };
    const int64_t offX = static_cast<int64_t>(x) - centreX, offY = static_cast<int64_t>(y) - centreY;
    int64_t rowStart = 0;
    for (int64_t j = 0; j < imageHeight; ++j) {
        // Block edges are computed from the total each time, so rounding does not add up. Two rows
        // stretched to 5 end at 2 and 5, giving blocks of 2 and 3; four rows shrunk to 2 end at 0,
        // 1, 1, 2, so rows 0 and 2 get no block.
        const int64_t rowEnd = static_cast<int64_t>(static_cast<float>(j + 1) * ratioY);
        walk(rowStart, rowEnd, minPy - offY, maxPy - offY, [&](int64_t dyp) {
            const int64_t py = offY + dyp;
            int64_t colStart = 0;
            for (int64_t i = 0; i < imageWidth; ++i) {
                const int64_t colEnd = static_cast<int64_t>(static_cast<float>(i + 1) * ratioX);
                const int64_t index = j * imageWidth + i;
                const Color colour = image[index];
                const int alpha = mode == BLT_MODE_ALPHA ? alphaPlane[index] : 255;
                walk(colStart, colEnd, minPx - offX, maxPx - offX, [&](int64_t dxp) {
                    const int64_t px = offX + dxp;
                    const int64_t X = centreX + ((c * px + s * py) >> 7);
                    const int64_t Y = centreY + ((c * py - s * px) >> 7);
                    // The right-hand neighbour closes the gaps a turn opens.
                    write(X, Y, colour, alpha, 8);
                    write(X + 1, Y, colour, alpha, 9);
                });
                colStart = colEnd;
            }
        });
        rowStart = rowEnd;
    }
}

// Copies a window of a larger image at its own size. The image's extent is not passed, so the
// caller must make sure that the window ends inside it. The clipping list is ignored.
void BLT_ImageExtended(int x, int y, int width, int height, const Color *image, int imageX, int imageY, int stride) {
    if (image == nullptr || width <= 0 || height < 1) return;
    const int64_t start = static_cast<int64_t>(imageX) + static_cast<int64_t>(stride) * imageY;
    // A window that begins before the image is not read.
    if (start < 0) return;
    Color *buffer = target();
    forVisibleRuns(x, y, static_cast<int64_t>(x) + width - 1, static_cast<int64_t>(y) + height - 1, false,
                   [&](int64_t row, int64_t from, int64_t to) {
        const int64_t source = start + (row - y) * stride + (from - x);
        if (source < 0) return;
        std::memmove(pixelAt(buffer, from, row), image + source, static_cast<size_t>(to - from + 1) * sizeof(Color));
    });
}

void BLT_ColorExpand(const uint8_t *mask, int bytesPerRow, int x, int y, int width, int height, Color colour,
                     int clipTop, int clipBottom) {
    if (mask == nullptr || width <= 0 || height <= 0 || bytesPerRow <= 0 || target() == nullptr) return;
    // clipTop is inside and clipBottom outside, both in target rows. With y 10, clipTop 12,
    // clipBottom 15 and height 8, mask rows 2 to 4 remain, drawn at 12 to 14.
    int64_t first = std::max<int64_t>(static_cast<int64_t>(clipTop) - y, 0);
    int64_t last = std::min<int64_t>(static_cast<int64_t>(clipBottom) - y, height) - 1;
    // Rows and bytes that cannot reach the screen set no pixel.
    first = std::max<int64_t>(first, -static_cast<int64_t>(y));
    last = std::min<int64_t>(last, static_cast<int64_t>(g_screenHeight) - 1 - y);
    // A width of 10 needs 2 bytes, the second partly used; a shorter bytesPerRow wins, so one row
    // does not read into the next.
    const int64_t bytes = std::min<int64_t>(bytesPerRow, (static_cast<int64_t>(width) + 7) / 8);
    for (int64_t row = first; row <= last; ++row) {
        const uint8_t *line = mask + row * bytesPerRow;
        for (int64_t b = 0; b < bytes; ++b) {
            for (int bit = 0; bit < 8; ++bit) {
                const int64_t column = b * 8 + bit;
                if (column >= width) break;
                // The highest bit is the leftmost column: 0xA0 sets columns 0 and 2. Clear bits
                // leave the target untouched, so the background shows through.
                if ((line[b] & (0x80 >> bit)) != 0) {
                    Color *pixel = G_getClippedPixelPtr(x + column, y + row);
                    if (pixel != nullptr) *pixel = colour;
                }
            }
        }
    }
}

void BLT_WriteBlt(const Color *pixels, int x, int y, int count) {
    if (pixels == nullptr || target() == nullptr) return;
    const int64_t from = std::max<int64_t>(0, -static_cast<int64_t>(x));
    const int64_t to = std::min<int64_t>(count, static_cast<int64_t>(g_screenWidth) - x);
    for (int64_t i = from; i < to; ++i) G_SetPixel(G_wrap32(x + i), y, pixels[i]);
}

// Saves an area of the target into a buffer of width * height pixels with no gap between rows.
// Entries for pixels off the screen are not written and keep what the buffer held.
void BLT_MoveBltLinearRect2Dest(Color *buffer, int x, int y, int width, int height) {
    if (buffer == nullptr || width <= 0 || height <= 0) return;
    Color *screen = target();
    forVisibleRuns(x, y, static_cast<int64_t>(x) + width - 1, static_cast<int64_t>(y) + height - 1, false,
                   [&](int64_t row, int64_t from, int64_t to) {
        std::memcpy(buffer + ((row - y) * width + (from - x)), pixelAt(screen, from, row),
                    static_cast<size_t>(to - from + 1) * sizeof(Color));
    });
}

// The reverse move: with the same position, size and screen it puts back what
// BLT_MoveBltLinearRect2Dest saved, because both cut the area alike and the unsaved entries are
// not read.
void BLT_MoveBltLinearSrc2RectDest(const Color *buffer, int x, int y, int width, int height) {
    if (buffer == nullptr || width <= 0 || height <= 0) return;
    Color *screen = target();
    forVisibleRuns(x, y, static_cast<int64_t>(x) + width - 1, static_cast<int64_t>(y) + height - 1, false,
                   [&](int64_t row, int64_t from, int64_t to) {
        std::memcpy(pixelAt(screen, from, row), buffer + ((row - y) * width + (from - x)),
                    static_cast<size_t>(to - from + 1) * sizeof(Color));
    });
}
