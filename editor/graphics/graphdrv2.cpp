// Text and image output end in the hardware layer's display seam, which
// draws nothing in this library. The offscreen surfaces swap the drawing
// target for the duration of the outermost drawing.
#include "editor/graphics/graphdrv2.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "editor/base/hwl_api.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/graphics/blt.h"
#include "editor/graphics/font.h"
#include "editor/graphics/graphdrv.h"
#include "editor/runtime/container.h"
#include "editor/runtime/viewmanager.h"

// Forwards text and images to the display layer, holds a single pending slide request, and lets a
// painter draw into a memory surface that is copied to the screen at the end. A surface passes
// through begin, an optional clear, the drawing itself, end and finally delete. Begin and end
// share g_offscreenIndex, the count of open drawings, so nested pairs must balance.
int32_t g_slideMode = 0;
const char *g_slideArg = nullptr;
uint32_t g_offscreenIndex = 0;

namespace {
// Holds nine characters and the terminator. g_slideArg points here, so a request outlives the
// caller's text but is overwritten by the next one.
char slideArgument[10];
// An address in the traces: its low 32 bits.
unsigned traceAddress(const void *pointer) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer));
}
} // namespace

// --- Text and images ---------------------------------------------------------------------------

void G_DrawText(const char *text, int x, int y, int width, int height, int alignment, Color colour) {
    HWL_drawText(text, x, y, width, height, alignment, colour);
}

void G_DrawArc(int, int, int, int, int, int, Color) {}

int G_DrawImage(const char *name, int x, int y, int width, int height, uint8_t flags) {
    return G_DrawImageWithRotation(name, x, y, width, height, flags, 0, 0, 0.0);
}

int G_DrawSingleImage(const char *name, int x, int y, int width, int height, uint8_t flags, int centreX,
                      int centreY, double angle) {
    // Paired with the call after DisplayImage; a new return path between the two must not skip the
    // second.
    err_skipMessages(1);
    const int result = DisplayImage(name, x, y, width, height, flags, centreX, centreY, angle);
    err_skipMessages(0);
    return result;
}

int G_DrawImageWithRotation(const char *name, int x, int y, int width, int height, uint8_t flags, int centreX,
                            int centreY, double angle) {
    if (Pevrix.debug_level > 1)
        std::printf("G_DrawImage(%s, %d, %d, %d, %d)\n", name != nullptr ? name : "(null)", x, y, width, height);
    // Tested after the trace, which is why the trace has its own guard for null.
    if (name == nullptr || name[0] == '\0') return 0;
    const char *bar = std::strchr(name, '|');
    if (bar == nullptr) return G_DrawSingleImage(name, x, y, width, height, flags, centreX, centreY, angle) != 0;
    constexpr size_t kFirstMax = 39;
    const size_t firstLength = static_cast<size_t>(bar - name);
    // A first alternative of 40 or more characters rejects the whole name; the second is not tried
    // either.
    if (firstLength > kFirstMax) return 0;
    char first[kFirstMax + 1];
    std::memcpy(first, name, firstLength);
    first[firstLength] = '\0';
    // The second alternative is tried only when the first gives 0. In "a|b|c" it ends at the next
    // bar, so "c" is ignored.
    if (G_DrawSingleImage(first, x, y, width, height, flags, centreX, centreY, angle) != 0) return 1;
    const char *secondStart = bar + 1;
    const char *secondEnd = std::strchr(secondStart, '|');
    const std::string second =
        secondEnd != nullptr ? std::string(secondStart, secondEnd) : std::string(secondStart);
    return G_DrawSingleImage(second.c_str(), x, y, width, height, flags, centreX, centreY, angle) != 0;
}

// --- Slide request ------------------------------------------------------------------------------

void G_setSlideMode(const char *text) {
    if (text == nullptr) text = "";
    // strncpy writes no terminator when the text fills all nine places, hence the explicit one
    // below.
    std::strncpy(slideArgument, text, sizeof slideArgument - 1);
    slideArgument[sizeof slideArgument - 1] = '\0';
    g_slideArg = slideArgument;
    // Only the first character counts, and case matters: "Left" gives 3, "left" gives 0. Even with
    // mode 0 the argument stays recorded.
    switch (text[0]) {
    case 'U': g_slideMode = 1; break;
    case 'D': g_slideMode = 2; break;
    case 'L': g_slideMode = 3; break;
    case 'R': g_slideMode = 5; break;
    default: g_slideMode = 0; break;
    }
}

// The returned pointer refers to the static buffer, which is not cleared here: use it before the
// next G_setSlideMode. It is null when no request was recorded.
const char *G_resetSlideMode(void) {
    const char *previous = g_slideArg;
    g_slideMode = 0;
    g_slideArg = nullptr;
    return previous;
}

// --- Offscreen surfaces -------------------------------------------------------------------------

void beginGraphicPainterOffscreenDrawing(OffscreenSurface *surface) {
    if (surface == nullptr) return;
    // Counted first, so that every end has its begin whatever follows.
    if (++g_offscreenIndex > 1) return;
    // Without a screen there is nothing to copy to: no buffer is taken.
    if (G_getFrameBufferPtr() == nullptr) return;
    // The buffer is kept between drawings and never resized here, so width and height must not
    // change while it exists.
    if (surface->buffer == nullptr) {
        if (surface->width <= 0 || surface->height <= 0) return;
        // Four bytes a pixel: 640 x 480 takes 1228800. Two 32-bit sides cannot overflow this
        // product, so the next check matters only where size_t is narrower.
        const uint64_t bytes = static_cast<uint64_t>(surface->width) * static_cast<uint64_t>(surface->height) * 4u;
        if (bytes > SIZE_MAX) return;
        surface->buffer = static_cast<Color *>(MU_alloc(static_cast<size_t>(bytes)));
        if (g_verbose != 0)
            std::printf(" CreateCompatibleBitmap(%d, %d) -> 0x%X\n", surface->width, surface->height,
                        traceAddress(surface->buffer));
        if (surface->buffer == nullptr) return;
    }
    G_setTemporaryFrameBufferPtr(surface->buffer, surface->width, surface->height);
}

void endGraphicPainterOffsetDrawing(OffscreenSurface *surface, int copy) {
    if (surface == nullptr) return;
    // Only the outermost end restores the screen. For begin A, begin B, end B, end A the count
    // runs 1, 2, 1, 0: B gets no buffer from its begin, its drawing lands in A's, and end B merely
    // counts down.
    if (g_offscreenIndex <= 1 && surface->buffer != nullptr &&
        G_getTemporaryFrameBufferPtr() == surface->buffer) {
        // Comes before the copy, so that BLT_Image runs with the screen as the target again.
        G_setTemporaryFrameBufferPtr(nullptr, 0, 0);
        if (copy != 0) {
            if (g_verbose > 1)
                std::printf(" BLT_Image(%d, %d, %d, %d, 0x%X)\n", surface->x, surface->y, surface->width,
                            surface->height, traceAddress(surface->buffer));
            BLT_Image(surface->x, surface->y, surface->width, surface->height, surface->buffer, surface->width,
                      surface->height);
        }
    }
    // The guard keeps an unmatched end from wrapping the unsigned count.
    if (g_offscreenIndex > 0) --g_offscreenIndex;
}

void clearGraphicPainterOffscreenDrawingArea(OffscreenSurface *surface, Color colour) {
    if (surface == nullptr || surface->buffer == nullptr) return;
    // Without a temporary target the fill below would land on the screen's top left corner.
    if (G_getTemporaryFrameBufferPtr() == nullptr) {
        std::printf(" clearGraphicPainterOffscreenDrawingArea()!!!!!");
        return;
    }
    if (g_verbose != 0) std::printf(" clearGraphicPainterOffscreenDrawingArea()");
    G_FillRect(0, 0, surface->width, surface->height, colour);
}

void deleteGraphicPainterGDIObjects(OffscreenSurface *surface) {
    if (surface == nullptr || surface->buffer == nullptr) return;
    if (g_verbose != 0) std::printf(" DeleteCompatibleBitmap(0x%X)\n", traceAddress(surface->buffer));
    // The target is dropped before the memory is freed, or later drawing would write into released
    // memory. The count stays as it is: an open begin still needs its end, which then finds no
    // buffer and only counts down.
    if (G_getTemporaryFrameBufferPtr() == surface->buffer) G_setTemporaryFrameBufferPtr(nullptr, 0, 0);
    MU_free(surface->buffer);
    surface->buffer = nullptr;
}

// Surfaces keep their buffer pointers, as none is passed in; their owners must clear them before
// the next begin if the heap is gone.
void G_resetOffscreenDrawing(void) {
    if (G_getTemporaryFrameBufferPtr() != nullptr) G_setTemporaryFrameBufferPtr(nullptr, 0, 0);
    g_offscreenIndex = 0;
    G_SetFont(nullptr);
}

// --- Diagnostics ----------------------------------------------------------------------------------

void G_DrawTest(void) {
    for (int x = 1; x < g_screenWidth; x += 2) G_SetPixel(x, 0, 0);
    for (int y = 1; y < g_screenHeight; y += 2) G_SetPixel(0, y, 0);
    const Color colours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int k = 0; k < 3; ++k) {
        // The squares start at x = 10, 30 and 50; each frame begins two pixels outside its square,
        // hence 14 for a side of 10.
        const int x = 10 + 20 * k;
        G_FillRect(x, 10, 10, 10, colours[k]);
        G_DrawRect(x - 2, 8, 14, 14, 0);
    }
}

void G_drawDebugBox(void) {
    constexpr int kWidth = 140, kHeight = 102;
    const int left = g_screenWidth - kWidth;
    G_FillRect(left, 0, kWidth, kHeight, 0xFFFFFF);
    G_DrawRect(left, 0, kWidth, kHeight, 0);
    // Set before the height and widths are measured, and still current on return.
    G_SetFont(nullptr);
    uint32_t measured = 0, draw = 0, values = 0;
    VM_getTimings(&measured, &draw, &values);
    char counter[256];
    HT_readContainer("AUTOINCRCO", counter);
    // A 255-character counter with its 9-character label still fits a line of 300.
    char lines[5][300];
    std::snprintf(lines[0], sizeof lines[0], "Period cfg.: %d ms", static_cast<int>(VM_RefreshPeriod.load()));
    std::snprintf(lines[1], sizeof lines[1], "Period meas.: %d ms", static_cast<int>(measured));
    std::snprintf(lines[2], sizeof lines[2], "Draw time: %d ms", static_cast<int>(draw));
    std::snprintf(lines[3], sizeof lines[3], "Var. time: %d ms", static_cast<int>(values));
    std::snprintf(lines[4], sizeof lines[4], "Counter: %s", counter);
    const int height = FO_GetCharHeight(G_GetFont());
    // Rows start at y = 2, 22, 42, 62 and 82, inside the box height of 102; x lies two pixels in
    // from its left edge.
    for (int i = 0; i < 5; ++i)
        G_DrawText(lines[i], g_screenWidth - 138, 2 + 20 * i, G_GetStringWidth(lines[i], kWidth), height, 0, 0);
}
