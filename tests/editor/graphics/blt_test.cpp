// Blits: the plain, keyed and alpha copies, bilinear scaling, the mask
// expansion, and every blit cut to the target.
#include "editor/graphics/blt.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "editor/graphics/graphdrv.h"
#include "raster_test_util.h"

using namespace rastertest;

namespace {
// Image pixel (x, y) of a w-wide image: a distinct colour.
Color imagePixel(int x, int y) { return static_cast<Color>(0x010000 * y + x + 1); }
// Pixels are stored row by row from the top, so (x, y) is element y * w + x.
std::vector<Color> image(int w, int h) {
    std::vector<Color> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels.push_back(imagePixel(x, y));
    return pixels;
}
} // namespace

TEST(Blits, PlainCopyCutAtTheLeft) {
    Canvas canvas(20, 10);
    const std::vector<Color> img = image(10, 10);
    // Image columns 0 to 4 fall left of the canvas, so canvas column 0 shows image column 5, and
    // the image ends at canvas column 4.
    BLT_Image(-5, 0, 10, 10, img.data(), 10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(canvas.at(x, y), x < 5 ? imagePixel(x + 5, y) : kFill) << x << "," << y;
}

TEST(Blits, PlainCopyWithinWidthAndScreen) {
    Canvas canvas(12, 6);
    const std::vector<Color> img = image(10, 10);
    // The requested 20 x 20 is larger than the image, yet pixels are copied one to one, not
    // scaled. Canvas (4, 0) takes image (0, 3), and the last canvas pixel (11, 5) takes image (7,
    // 8).
    BLT_Image(4, -3, 20, 20, img.data(), 10, 10);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(canvas.at(x, y), x >= 4 ? imagePixel(x - 4, y + 3) : kFill) << x << "," << y;
}

TEST(Blits, ClipRectangleLargerThanTheTarget) {
    Canvas canvas(5, 4);
    // The clip rectangle reaches past the canvas on every side, so clipping to it alone would
    // still allow writes outside the buffer; the blits must be cut to the target as well.
    ClipRect big{-10, -10, 100, 100};
    UVector list;
    V_init(&list);
    V_addElement(&list, &big);
    G_setClippingRegionsListPointer(&list);
    const std::vector<Color> img = image(10, 10);
    BLT_Image(-2, -2, 10, 10, img.data(), 10, 10);
    BLT_StretchImage(-3, -3, 12, 12, img.data(), 10, 10);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_NE(canvas.at(x, y), kFill);
    // The driver must let go of the list before it is emptied and goes out of scope, or later
    // tests would draw through a dangling pointer.
    G_setClippingRegionsListPointer(nullptr);
    V_removeAllElements(&list, nullptr);
}

TEST(Blits, KeyedAndAlphaCopies) {
    Canvas canvas(4, 1);
    const Color src[4] = {0x00000000, 0x00112233, 0x00445566, 0x00000000};
    const uint8_t alpha[4] = {128, 255, 0, 128};
    // A start left of the target makes these two blits draw nothing at all, unlike BLT_Image,
    // which is cut. A cut copy would have put 0x00445566 on canvas pixel 1.
    BLT_TransparentImage(-1, 0, 4, 1, src, 4, 1, 0x00112233);
    BLT_RGBAImage(-1, 0, 4, 1, src, alpha, 4, 1);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(canvas.at(x, 0), kFill);
    canvas.at(0, 0) = 0xAAFFFFFF;
    BLT_RGBAImage(0, 0, 4, 1, src, alpha, 4, 1);
    EXPECT_EQ(canvas.at(0, 0), 0xAA7F7F7Fu); // 0 onto 255 at 128: 127, the top byte kept
    EXPECT_EQ(canvas.at(1, 0), 0x00112233u);
    EXPECT_EQ(canvas.at(2, 0), kFill);
    // The alpha copy left the key colour itself here. Restoring the fill lets the next check tell
    // a skipped key pixel from a copied one.
    canvas.at(1, 0) = kFill;
    BLT_TransparentImage(0, 0, 4, 1, src, 4, 1, 0x00112233);
    EXPECT_EQ(canvas.at(0, 0), 0u);
    EXPECT_EQ(canvas.at(1, 0), kFill);
    EXPECT_EQ(canvas.at(2, 0), 0x00445566u);
}

TEST(Blits, BilinearStretch) {
    const Color src[4] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
    {
        Canvas canvas(3, 3);
        // Corners map onto corners, so the middle pixels lie halfway between two source pixels:
        // 255 / 2 is cut to 0x7F. The centre mixes a quarter of each colour, 63.75 per channel,
        // and the expected 0x3F4040 pins how each channel is rounded.
        BLT_StretchImage(0, 0, 3, 3, src, 2, 2);
        EXPECT_EQ(canvas.at(0, 0), 0x000000u);
        EXPECT_EQ(canvas.at(2, 0), 0x0000FFu);
        EXPECT_EQ(canvas.at(0, 2), 0x00FF00u);
        EXPECT_EQ(canvas.at(2, 2), 0xFF0000u);
        EXPECT_EQ(canvas.at(1, 0), 0x00007Fu);
        EXPECT_EQ(canvas.at(0, 1), 0x007F00u);
        EXPECT_EQ(canvas.at(1, 1), 0x003F4040u);
    }
    {
        Canvas canvas(1, 3);
        // A target one pixel wide has no second column to interpolate towards, so it takes the
        // left source column and blends only vertically.
        BLT_StretchImage(0, 0, 1, 3, src, 2, 2);
        EXPECT_EQ(canvas.at(0, 0), 0u);
        EXPECT_EQ(canvas.at(0, 1), 0x007F00u);
        EXPECT_EQ(canvas.at(0, 2), 0x00FF00u);
    }
    {
        // Keyed: a pixel next to a key pixel is skipped.
        Canvas canvas(3, 3);
        // The key is the top right source pixel. Even (0, 0), which falls exactly on a source
        // pixel of another colour, is skipped because its right neighbour is the key; (0, 2)
        // blends only the bottom row and is drawn.
        const Color key = 0x0000FF;
        BLT_StretchTranspImage(0, 0, 3, 3, src, 2, 2, &key);
        EXPECT_EQ(canvas.at(0, 0), kFill);
        EXPECT_EQ(canvas.at(1, 0), kFill);
        EXPECT_EQ(canvas.at(0, 2), 0x00FF00u);
        const uint8_t alpha[4] = {255, 255, 0, 0};
        canvas.at(2, 2) = 5;
        BLT_StretchRGBAImage(0, 0, 3, 3, src, alpha, 2, 2);
        EXPECT_EQ(canvas.at(1, 0), 0x00007Fu);
        EXPECT_EQ(canvas.at(2, 2), 5u); // alpha 0 keeps the target
        // No expectation follows this call; it only has to return.
        BLT_StretchImageImpl(0, 0, 3, 3, src, 2, 2, 7, nullptr);
    }
}

TEST(Blits, MaskExpansionAndLinearMoves) {
    Canvas canvas(5, 4);
    // 0xA0 is 10100000 in binary and the highest bit is the leftmost pixel, so the three columns
    // read set, clear, set. A clear bit leaves the target as it was.
    const uint8_t mask[1] = {0xA0};
    BLT_ColorExpand(mask, 1, 0, 0, 3, 1, kInk, 0, 1);
    EXPECT_EQ(canvas.at(0, 0), kInk);
    EXPECT_EQ(canvas.at(1, 0), kFill);
    EXPECT_EQ(canvas.at(2, 0), kInk);
    const Color row[3] = {1, 2, 3};
    BLT_WriteBlt(row, 3, 1, 3);
    EXPECT_EQ(canvas.at(3, 1), 1u);
    EXPECT_EQ(canvas.at(4, 1), 2u);
    std::vector<Color> saved(6, 0xDEAD);
    // The buffer is packed at the block's width of 3, so the second row begins at saved[3] even
    // though the canvas has only two columns from x = 3.
    BLT_MoveBltLinearRect2Dest(saved.data(), 3, 1, 3, 2);
    EXPECT_EQ(saved[0], 1u);
    EXPECT_EQ(saved[1], 2u);
    EXPECT_EQ(saved[2], 0xDEADu); // beside the target: left alone
    EXPECT_EQ(saved[3], kFill);
    const Color back[4] = {7, 8, 9, 10};
    // Row 3 is the last of the canvas, so only 7 and 8 land and the second row of the block is
    // dropped.
    BLT_MoveBltLinearSrc2RectDest(back, 3, 3, 2, 2);
    EXPECT_EQ(canvas.at(3, 3), 7u);
    EXPECT_EQ(canvas.at(4, 3), 8u);
    const std::vector<Color> img = image(8, 8);
    // The source starts at (2, 1) in rows of 8 pixels. Cutting one column at the left moves that
    // start to (3, 1), which is what canvas (0, 2) shows.
    BLT_ImageExtended(-1, 2, 3, 5, img.data(), 2, 1, 8);
    EXPECT_EQ(canvas.at(0, 2), imagePixel(3, 1));
    EXPECT_EQ(canvas.at(1, 3), imagePixel(4, 2));
}

TEST(Blits, RotationStaysInTheTarget) {
    const std::vector<Color> img = image(6, 4);
    for (double angle : {0.0, 30.0, 90.0, 180.0, -45.0, 1e300, std::numeric_limits<double>::quiet_NaN()}) {
        Canvas canvas(16, 12);
        // The point 8, 6 is the middle of the 6 x 4 image placed at 5, 4. Angles other than 0,
        // among them a huge one and NaN, have no expected pixels and only need to return.
        BLT_RotImage(5, 4, 6, 4, img.data(), 6, 4, 8, 6, 0, nullptr, angle);
        BLT_StretchRotImage(2, 2, 12, -8, img.data(), 6, 4, 8, 6, 0, nullptr, angle);
        if (angle == 0.0) {
            EXPECT_EQ(canvas.at(5, 4), imagePixel(0, 0));
        }
    }
    Canvas canvas(16, 12);
    BLT_RotImage(5, 4, 6, 4, img.data(), 6, 4, 8, 6, 0, nullptr, 0.0);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 5 && x < 11 && y >= 4 && y < 8;
            EXPECT_EQ(canvas.at(x, y), inside ? imagePixel(x - 5, y - 4) : kFill) << x << "," << y;
        }
}

TEST(Blits, NoTargetDrawsNothing) {
    // Asserted, not expected, so that the calls below never run against a buffer left behind by
    // another test.
    ASSERT_EQ(pVirtualFrameBuffer, nullptr);
    const std::vector<Color> img = image(4, 4);
    const uint8_t alpha[16] = {};
    const uint8_t mask[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    BLT_Image(0, 0, 4, 4, img.data(), 4, 4);
    BLT_TransparentImage(0, 0, 4, 4, img.data(), 4, 4, 0);
    BLT_RGBAImage(0, 0, 4, 4, img.data(), alpha, 4, 4);
    BLT_StretchImage(0, 0, 8, 8, img.data(), 4, 4);
    BLT_RotImage(0, 0, 4, 4, img.data(), 4, 4, 2, 2, 0, nullptr, 10.0);
    BLT_StretchRotImage(0, 0, 8, 8, img.data(), 4, 4, 2, 2, 0, nullptr, 10.0);
    BLT_ImageExtended(0, 0, 4, 4, img.data(), 0, 0, 4);
    BLT_ColorExpand(mask, 1, 0, 0, 8, 4, kInk, 0, 4);
    BLT_WriteBlt(img.data(), 0, 0, 4);
    // The value 5 shows that reading from a missing target leaves the caller's buffer unchanged.
    std::vector<Color> out(16, 5);
    BLT_MoveBltLinearRect2Dest(out.data(), 0, 0, 4, 4);
    BLT_MoveBltLinearSrc2RectDest(out.data(), 0, 0, 4, 4);
    EXPECT_EQ(out[0], 5u);
}
