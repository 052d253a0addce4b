// Blits of 32-bit images into the raster driver's current target: plain,
// keyed, with an alpha plane, scaled, rotated, a one-bit mask expanded to a
// colour, and moves between the target and linear buffers. Every blit is cut
// to the target; the plain, keyed, alpha and scaled copies and the
// per-pixel ones also to the clipping list.
#pragma once

#include <cstdint>

#include "editor/runtime/paintif.h"

// Modes of the scaled and rotated blits: 0 plain, 1 keyed (extra points to
// the key), 2 alpha (extra is the alpha plane).
enum { BLT_MODE_PLAIN = 0, BLT_MODE_KEYED = 1, BLT_MODE_ALPHA = 2 };

void BLT_Image(int x, int y, int width, int height, const Color *image, int imageWidth, int imageHeight);
void BLT_TransparentImage(int x, int y, int width, int height, const Color *image, int imageWidth, int imageHeight,
                          Color key);
void BLT_RGBAImage(int x, int y, int width, int height, const Color *image, const uint8_t *alpha, int imageWidth,
                   int imageHeight);
void BLT_StretchImage(int x, int y, int width, int height, const Color *image, int imageWidth, int imageHeight);
void BLT_StretchTranspImage(int x, int y, int width, int height, const Color *image, int imageWidth, int imageHeight,
                            const Color *key);
void BLT_StretchRGBAImage(int x, int y, int width, int height, const Color *image, const uint8_t *alpha,
                          int imageWidth, int imageHeight);
void BLT_StretchImageImpl(int x, int y, int width, int height, const Color *image, int imageWidth, int imageHeight,
                          int mode, const void *extra);
void BLT_RotImage(int x, int y, int width, int height, const Color *image, int imageWidth, int imageHeight,
                  int centreX, int centreY, int mode, const void *extra, double angle);
void BLT_StretchRotImage(int x, int y, int width, int height, const Color *image, int imageWidth, int imageHeight,
                         int centreX, int centreY, int mode, const void *extra, double angle);
void BLT_ImageExtended(int x, int y, int width, int height, const Color *image, int imageX, int imageY, int stride);
void BLT_ColorExpand(const uint8_t *mask, int bytesPerRow, int x, int y, int width, int height, Color colour,
                     int clipTop, int clipBottom);
void BLT_WriteBlt(const Color *pixels, int x, int y, int count);
void BLT_MoveBltLinearRect2Dest(Color *buffer, int x, int y, int width, int height);
void BLT_MoveBltLinearSrc2RectDest(const Color *buffer, int x, int y, int width, int height);
