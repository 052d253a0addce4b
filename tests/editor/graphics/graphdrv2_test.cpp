// Offscreen surfaces, the display seam of text and image output, and the
// slide request.
#include "editor/graphics/graphdrv2.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "editor/base/hwl_api.h"
#include "editor/base/mutil.h"
#include "editor/graphics/drawmeth.h"
#include "editor/graphics/font.h"
#include "editor/graphics/graphdrv.h"
#include "editor/runtime/container.h"
#include "editor/runtime/viewmanager.h"
#include "raster_test_util.h"

using namespace rastertest;
using Rows = std::map<int, std::vector<std::pair<int, int>>>;

namespace {

// Checks offscreen drawing on a small canvas, and text and image output through a replaceable
// display seam. Offscreen surfaces are opened and closed in pairs counted by g_offscreenIndex, and
// the outermost one redirects the frame buffer and the screen size until it ends. For the seam, a
// Recorder installs functions that append to the shared list calls, which the tests then compare
// with what they asked to be drawn. The slide request at the end is kept in two globals of its
// own.
struct Call {
    std::string what;
    std::string text;
    int x, y, width, height, flags;
    Color colour;
    int centreX, centreY;
    double angle;
};
std::vector<Call> calls;
// What the recorder's image function returns. Setting it to 0 plays an image that could not be
// drawn.
int imageAnswer = 1;

// Records every text and image that reaches the seam.
struct Recorder {
    Recorder() {
        calls.clear();
        imageAnswer = 1;
        HWL_DisplaySeam seam{};
        // The seam functions capture nothing, so they can reach the recorded calls and the image
        // answer just through variables at namespace scope.
        seam.drawText = [](const char *text, int x, int y, int width, int height, int alignment, Color colour) {
            // Alignment is stored in flags, the field that image calls use for their own flags.
            // The centre and angle do not apply to text and stay 0.
            calls.push_back({"text", text != nullptr ? text : "(null)", x, y, width, height, alignment, colour, 0, 0, 0});
        };
        seam.displayImage = [](const char *name, int x, int y, int width, int height, int flags, int cx, int cy,
                               double angle) {
            calls.push_back({"image", name, x, y, width, height, flags, 0, cx, cy, angle});
            return imageAnswer;
        };
        // Flipping the lowest bit makes the answer differ from the argument, so 0x10 must come
        // back as 0x11.
        seam.transparentColor = [](Color colour) { return colour ^ 1u; };
        seam.imageDim = [](const char *, int *width, int *height) {
            *width = 64;
            *height = 32;
            return 1;
        };
        HWL_setDisplaySeam(&seam);
    }
    // Takes the seam out again, since a later test expects to run without one.
    ~Recorder() { HWL_setDisplaySeam(nullptr); }
};

} // namespace

TEST(Offscreen, NestedDrawingCopiesTheOuterSurface) {
    MU_init();
    Canvas canvas(64, 48);
    OffscreenSurface s1{10, 5, 8, 4, nullptr};
    OffscreenSurface s2{0, 0, 3, 3, nullptr};
    beginGraphicPainterOffscreenDrawing(&s1);
    ASSERT_NE(s1.buffer, nullptr);
    EXPECT_EQ(g_screenWidth, 8);
    EXPECT_EQ(g_screenHeight, 4);
    clearGraphicPainterOffscreenDrawingArea(&s1, 0x777777);
    G_FillRect(0, 0, 8, 4, kInk);
    // The inner surface gets no buffer of its own, so drawing continues in the buffer of s1 and
    // ending s2 copies nothing.
    beginGraphicPainterOffscreenDrawing(&s2);
    EXPECT_EQ(s2.buffer, nullptr);
    EXPECT_EQ(G_getFrameBufferPtr(), s1.buffer);
    endGraphicPainterOffsetDrawing(&s2, 1);
    EXPECT_EQ(G_getFrameBufferPtr(), s1.buffer);
    endGraphicPainterOffsetDrawing(&s1, 1);
    EXPECT_EQ(g_offscreenIndex, 0u);
    EXPECT_EQ(g_screenWidth, 64);
    EXPECT_EQ(g_screenHeight, 48);
    Rows rows;
    // The 8 x 4 surface placed at 10,5 covers columns 10 to 17 and rows 5 to 8, both ends
    // included.
    for (int y = 5; y <= 8; ++y) rows[y] = {{10, 17}};
    std::string failure = compare(canvas, gridOf(64, 48, rows), "offscreen_copy");
    EXPECT_EQ(failure, "") << failure;

    // An extra end of a null surface changes nothing; begin and end still work.
    endGraphicPainterOffsetDrawing(nullptr, 1);
    EXPECT_EQ(g_offscreenIndex, 0u);
    // Ending a surface leaves its buffer allocated for the next begin. It stays until the delete
    // call, which also sets the pointer to null.
    Color *kept = s1.buffer;
    beginGraphicPainterOffscreenDrawing(&s1);
    EXPECT_EQ(s1.buffer, kept); // reused
    EXPECT_EQ(g_offscreenIndex, 1u);
    // Changes one offscreen pixel, so a copy made in spite of the 0 below would show at 10,5 of
    // the canvas.
    G_FillRect(0, 0, 1, 1, 0x00000042);
    endGraphicPainterOffsetDrawing(&s1, 0);
    EXPECT_EQ(canvas.at(10, 5), kInk); // no copy asked
    EXPECT_EQ(g_screenWidth, 64);
    deleteGraphicPainterGDIObjects(&s1);
    EXPECT_EQ(s1.buffer, nullptr);

    // Outside an offscreen drawing nothing is cleared.
    OffscreenSurface loose{0, 0, 2, 2, canvas.width() > 0 ? &canvas.at(0, 0) : nullptr};
    clearGraphicPainterOffscreenDrawingArea(&loose, 0);
    EXPECT_EQ(canvas.at(0, 0), kFill);
    MU_init();
}

TEST(Offscreen, ResetAndNoTarget) {
    MU_init();
    {
        Canvas canvas(16, 16);
        OffscreenSurface s{0, 0, 4, 4, nullptr};
        beginGraphicPainterOffscreenDrawing(&s);
        // Opens the surface twice without an end, so the reset has to undo two levels at once,
        // along with the screen size and the font.
        beginGraphicPainterOffscreenDrawing(&s);
        G_resetOffscreenDrawing();
        EXPECT_EQ(g_offscreenIndex, 0u);
        EXPECT_EQ(G_getTemporaryFrameBufferPtr(), nullptr);
        EXPECT_EQ(g_screenWidth, 16);
        EXPECT_EQ(G_GetFont(), FO_getDefaultBuiltInFont());
        // A surface without area takes no buffer but stays balanced.
        OffscreenSurface empty{0, 0, 0, -3, nullptr};
        beginGraphicPainterOffscreenDrawing(&empty);
        EXPECT_EQ(empty.buffer, nullptr);
        // The level is counted even without a buffer. Otherwise the matching end would take away a
        // level that was not added.
        EXPECT_EQ(g_offscreenIndex, 1u);
        endGraphicPainterOffsetDrawing(&empty, 1);
        EXPECT_EQ(g_offscreenIndex, 0u);
    }
    // Without a frame buffer no buffer is taken and nothing is copied.
    OffscreenSurface s{0, 0, 4, 4, nullptr};
    // The canvas of the block above is gone here, so there is no frame buffer to redirect.
    beginGraphicPainterOffscreenDrawing(&s);
    EXPECT_EQ(s.buffer, nullptr);
    G_FillRect(0, 0, 4, 4, kInk);
    endGraphicPainterOffsetDrawing(&s, 1);
    EXPECT_EQ(g_offscreenIndex, 0u);
    MU_init();
}

TEST(DisplaySeam, TextsAndImagesReachTheRecorder) {
    Recorder recorder;
    G_DrawText("Hello", 1, 2, 30, 12, 5, 0x123);
    DM_DrawEditField("Edit", 10, 20, 40, 15, 0x456);
    EXPECT_EQ(G_DrawImage("a.png|b.png", 3, 4, 5, 6, 1), 1);
    const std::string forty(40, 'x');
    // A first alternative of 40 characters is refused before it reaches the seam, and b.png is not
    // tried either. This is why four calls are recorded in all.
    EXPECT_EQ(G_DrawImage((forty + "|b.png").c_str(), 0, 0, 1, 1, 0), 0);
    EXPECT_EQ(G_DrawImageWithRotation("c.png", 7, 8, 9, 10, 2, 11, 12, 45.5), 1);
    EXPECT_EQ(G_DrawImage("", 0, 0, 1, 1, 0), 0);
    EXPECT_EQ(G_DrawImage(nullptr, 0, 0, 1, 1, 0), 0);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].what + calls[0].text, "textHello");
    EXPECT_EQ(calls[0].flags, 5);
    EXPECT_EQ(calls[0].colour, 0x123u);
    EXPECT_EQ(calls[1].text, "Edit");
    // The edit field shifts its text by 3 to the right and 10 down from the given corner, 10,20
    // becoming 13,30.
    EXPECT_EQ(calls[1].x, 13);
    EXPECT_EQ(calls[1].y, 30);
    EXPECT_EQ(calls[2].what + calls[2].text, "imagea.png");
    EXPECT_EQ(calls[2].width, 5);
    EXPECT_EQ(calls[3].text, "c.png");
    EXPECT_EQ(calls[3].centreX, 11);
    EXPECT_DOUBLE_EQ(calls[3].angle, 45.5);

    // The second alternative decides when the first is not drawn, whatever
    // its length.
    calls.clear();
    imageAnswer = 0;
    const std::string longSecond(50, 'y');
    // Both a.png and the second name are tried and fail. The third name is not tried, so two calls
    // remain.
    EXPECT_EQ(G_DrawImage(("a.png|" + longSecond + "|c.png").c_str(), 0, 0, 1, 1, 0), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].text, longSecond);

    int width = 0, height = 0;
    EXPECT_EQ(G_GetImageDim("x.png", &width, &height), 1);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(setActualTransparentColor(0x10u), 0x11u);
}

TEST(DisplaySeam, DebugBoxShowsTheLoopsFigures) {
    MU_init2();
    HT_resetContainers();
    // The refresh period is global, so its value is kept here and put back at the end of the test.
    const uint32_t period = VM_RefreshPeriod.load();
    VM_RefreshPeriod = 250;
    Canvas canvas(200, 120);
    Recorder recorder;
    G_drawDebugBox();
    // White inside, a frame in colour 0 around it, nothing left of it.
    EXPECT_EQ(canvas.at(60, 0), 0u);
    // On a canvas 200 wide the box takes the right 140 columns, 60 to 199, and rows 0 to 101.
    EXPECT_EQ(canvas.at(199, 101), 0u);
    EXPECT_EQ(canvas.at(60, 50), 0u);
    EXPECT_EQ(canvas.at(100, 50), 0xFFFFFFu);
    EXPECT_EQ(canvas.at(59, 50), kFill);
    EXPECT_EQ(canvas.at(100, 102), kFill);
    char counter[256];
    HT_readContainer("AUTOINCRCO", counter);
    uint32_t measured = 0, draw = 0, values = 0;
    // The expected figures are read after drawing, so they match as long as nothing updates them
    // in between.
    VM_getTimings(&measured, &draw, &values);
    const std::string want[5] = {"Period cfg.: 250 ms", "Period meas.: " + std::to_string(measured) + " ms",
                                 "Draw time: " + std::to_string(draw) + " ms",
                                 "Var. time: " + std::to_string(values) + " ms", std::string("Counter: ") + counter};
    ASSERT_EQ(calls.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(calls[i].text, want[i]);
        EXPECT_EQ(calls[i].x, 62);
        // Lines are 20 apart and start 2 inside the box, so the fifth is at 2 + 20 * 4 = 82.
        EXPECT_EQ(calls[i].y, 2 + 20 * i);
        EXPECT_GT(calls[i].width, 0);
        EXPECT_LE(calls[i].width, 140);
    }
    VM_RefreshPeriod = period;
}

TEST(DisplaySeam, WithoutSeamNothingIsDrawnAndImagesCount) {
    // With no seam installed an image counts as drawn, so callers get 1.
    EXPECT_EQ(G_DrawImage("a.png", 0, 0, 1, 1, 0), 1);
    G_DrawText("x", 0, 0, 1, 1, 0, 0);
}

TEST(SlideRequest, ModeAndArgument) {
    G_setSlideMode("Left-1234567");
    EXPECT_EQ(g_slideMode, 3);
    // The argument keeps at most nine characters of the text, and the rest of the digits are cut.
    // The mode is still recognised with the suffix attached.
    EXPECT_STREQ(g_slideArg, "Left-1234");
    G_setSlideMode("Slow");
    // An unknown word gives mode 0, but its text is stored as the argument all the same.
    EXPECT_EQ(g_slideMode, 0);
    EXPECT_STREQ(g_slideArg, "Slow");
    struct Row {
        const char *text;
        int mode;
    } rows[] = {{"Up", 1}, {"Down", 2}, {"Right", 5}, {"", 0}, {"u", 0}};
    for (const Row &row : rows) {
        G_setSlideMode(row.text);
        EXPECT_EQ(g_slideMode, row.mode) << row.text;
    }
    const char *argument = g_slideArg;
    // Compares pointers, not text: the reset hands back the stored argument itself and then clears
    // both globals.
    EXPECT_EQ(G_resetSlideMode(), argument);
    EXPECT_EQ(g_slideMode, 0);
    EXPECT_EQ(g_slideArg, nullptr);
}
