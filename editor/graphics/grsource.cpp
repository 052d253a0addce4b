/*
 * Paints a plot's content from its value source. GR_paintSource picks the path by type: a curve
 * file is parsed on a full paint, while a PPO or CO value goes to the trend provider if one is set
 * and otherwise through GR_readSource, which runs embedded curve text itself or hands the value
 * back. That value is either a file name for the offscreen handshake or one live point for
 * GR_drawTrendingGraph. The trend functions keep their pen in lastX and lastY and the window start
 * in xOffset between calls.
 */
#include "editor/graphics/grsource.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/mutil.h"
#include "editor/graphics/curve.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv2.h"
#include "editor/graphics/graphicp.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/container.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/resolve.h"
#include "editor/runtime/viewmanager.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kSourcePPO = 1, kSourceFile = 4, kSourceCO = 5;
constexpr int kNameFlags = 5;
constexpr int kEraseAhead = 10;
constexpr int kReturnSize = 20;
constexpr char kCurvePrefix[] = "#!crv";
constexpr char kHandshakePrefix[] = "BO_";
constexpr char kHandshakeMark[] = "_INDCO.";

// The source's name in place of a picture.
void showName(GraphicP *g, const char *name) {
    const VadObject &o = g->object;
    G_DrawText(name != nullptr ? name : "", o.x + 2, o.y + 2, o.width - 4, o.height - 4, kNameFlags, o.lineColor);
}

// The pixel column of a data x, counted from the plot area's left edge.
int64_t columnOf(const GraphicP *g, double x) { return GR_toInt32((x - g->xOffset - g->xMin) * g->xScale); }

// Fills count columns from the plot column first (cut to the plot width)
// over the object's height.
void clearColumns(GraphicP *g, int64_t first, int64_t count) {
    const int64_t width = GR_getWidth(g);
    // A start left of the plot shortens the strip instead of shifting it: first -3 with count 10
    // becomes first 0 with count 7.
    if (first < 0) {
        count += first;
        first = 0;
    }
    if (first + count > width) count = width - first;
    if (count <= 0) return;
    const VadObject &o = g->object;
    G_FillRect(static_cast<int>(o.x + GR_INSET + first), o.y, static_cast<int>(count), o.height, o.fillColor);
}

// name + suffix into out (size bytes).
void joinName(char *out, int size, const char *name, const char *suffix) {
    safe_strncpy(out, name, size);
    safe_strncat(out, suffix, size);
}

// The offscreen picture of a curve file, redrawn when the sync PPO holds a
// new sequence number and copied to the object on every paint.
void handshake(GraphicP *g, const char *suffix, const char *fileName) {
    char name[CRV_TEXT_SIZE * 2];
    char value[CRV_TEXT_SIZE];
    joinName(name, sizeof name, "BO_DBLBUFFERF_INDCO.", suffix);
    int32_t on = 0;
    // Anything but a readable 1 leaves before gDoubleBufferUsed is set; every later exit has to
    // put that flag back to 0.
    if (HT_readContainer(name, value) == 0 || CO_readInt(value, &on) == 0 || on != 1) return;
    gDoubleBufferUsed = 1;
    char syncName[CRV_TEXT_SIZE];
    joinName(name, sizeof name, "BO_SYNCPPONAME_INDCO.", suffix);
    HT_readContainer(name, syncName);
    if (VM_isFirstRepaint() != 0) Korvid_orderPPO(syncName);
    const char *sync = Korvid_readValPtr(syncName);
    if (sync == nullptr) {
        gDoubleBufferUsed = 0;
        return;
    }
    if (g->offscreen == nullptr) {
        auto *surface = static_cast<OffscreenSurface *>(MU_allocRecord(sizeof(OffscreenSurface)));
        if (surface == nullptr) {
            gDoubleBufferUsed = 0;
            return;
        }
        *surface = OffscreenSurface{g->object.x, g->object.y, g->object.width, g->object.height, nullptr};
        g->offscreen = surface;
    }
    beginGraphicPainterOffscreenDrawing(g->offscreen);
    // "%i": a leading 0 reads octal, 0x hexadecimal; saturated at 32 bits.
    char *end = nullptr;
    const long long parsed = std::strtoll(sync, &end, 0);
    // An unreadable or unchanged sequence number skips the parsing, but the stored picture is
    // still copied below.
    if (end != sync) {
        const int32_t sequence = parsed > INT32_MAX   ? INT32_MAX
                                 : parsed < INT32_MIN ? INT32_MIN
                                                      : static_cast<int32_t>(parsed);
        if (sequence != g->handshake) {
            g->handshake = sequence;
            // The surface has its own origin, so the object stands at 0,0 while the file is parsed
            // and then gets its page position back from the surface record.
            g->object.x = 0;
            g->object.y = 0;
            char file[CRV_TEXT_SIZE];
            safe_strncpy(file, fileName, sizeof file);
            parseFile(g, file);
            g->object.x = static_cast<int16_t>(g->offscreen->x);
            g->object.y = static_cast<int16_t>(g->offscreen->y);
            char returnName[CRV_TEXT_SIZE];
            joinName(name, sizeof name, "BO_SYNCRETURNPPONAME_INDCO.", suffix);
            HT_readContainer(name, returnName);
            char number[16];
            std::snprintf(number, sizeof number, "%i", static_cast<int>(g->handshake));
            Korvid_writeVal(returnName, number, kReturnSize);
        }
    }
    endGraphicPainterOffsetDrawing(g->offscreen, 1);
    gDoubleBufferUsed = 0;
}

} // namespace

// Null has three causes: no value, a curve text that was run, or a curve text whose stream did not
// open. wasCurve is 1 for the last two, which keeps GR_paintSource from reporting them as an
// undefined PPO.
const char *GR_readSource(GraphicP *g, int type, const char *name, int *wasCurve) {
    if (wasCurve != nullptr) *wasCurve = 0;
    const char *value = RW_getSourcePtr(name, type);
    if (value == nullptr) return nullptr;
    if (std::strncmp(value, kCurvePrefix, sizeof kCurvePrefix - 1) != 0) return value;
    if (wasCurve != nullptr) *wasCurve = 1;
    g->xOffset = 0;
    g->lastX = g->lastY = 0;
    const int stream = SBISL_openStringBuffer(value + sizeof kCurvePrefix - 1);
    if (stream == 0) return nullptr;
    // The pushed-back character is shared by all parses: a leftover would be read as the start of
    // this text, and one left behind would leak into the next.
    ungetChar = 0;
    parseFileHan(g, stream);
    ungetChar = 0;
    SBISL_close(stream);
    return nullptr;
}

void GR_paintSource(GraphicP *g, int full, int type, const char *name) {
    if (name == nullptr) return;
    switch (type) {
    case kSourceFile:
        if (full != 0) parseFile(g, resolveInfoName(name));
        return;
    case kSourceCO:
    case kSourcePPO: {
        if (g->provider != nullptr) {
            GR_drawTrendingGraph2(g);
            return;
        }
        int wasCurve = 0;
        const char *value = GR_readSource(g, type, name, &wasCurve);
        if (value == nullptr) {
            if (type == kSourcePPO && wasCurve == 0) std::printf("GR_paintSource() undefined PPO: '%s'\r\n", name);
            return;
        }
        // In a name such as BO_X_INDCO.PUMP, the part after the mark, PUMP, is the suffix that
        // handshake appends to its own container names, and the value is the curve file's name. A
        // BO_ name without the mark draws nothing.
        if (type == kSourceCO && std::strncmp(name, kHandshakePrefix, sizeof kHandshakePrefix - 1) == 0) {
            const char *mark = std::strstr(name, kHandshakeMark);
            if (mark != nullptr) {
                char file[CRV_TEXT_SIZE];
                safe_strncpy(file, value, sizeof file);
                handshake(g, mark + sizeof kHandshakeMark - 1, file);
            }
            return;
        }
        GR_drawTrendingGraph(g, value);
        return;
    }
    default: showName(g, name); return;
    }
}

void GR_drawTrendingGraph(GraphicP *g, const char *text) {
    double y = 0, x = 0;
    // The y value comes first: "12.5;300" gives y 12.5 and x 300. Without a separator the system
    // time serves as x.
    if (readFloatInString(text, &y) == 0) return;
    const char *separator = std::strpbrk(text, "; ");
    if (separator != nullptr) {
        if (readFloatInString(separator + 1, &x) == 0) return;
    } else {
        x = static_cast<double>(SYS_getTime());
    }
    GR_drawLFPoint(g, x, y);
}

void GR_drawLFPoint(GraphicP *g, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y) || x == g->lastX) return;
    const int64_t width = GR_getWidth(g);
    if (x < g->lastX) { // time went back: the trace right of the pen goes
        const int64_t c = columnOf(g, g->lastX);
        clearColumns(g, c + 1, width - c - 1);
        clearColumns(g, 0, 1);
        g->lastX = g->xOffset = x;
        return;
    }
    if (x < g->xOffset) {
        g->xOffset = g->lastX = x;
        return;
    }
    // Past the window's end the window restarts at the previous point, so the connecting line
    // begins at the left edge. With xMin 0, xRange 100, xScale 2, lastX 98 and x 103, xOffset
    // becomes 98, c1 is 0 and c2 is 10, and 20 columns from column 1 are cleared if the plot is
    // that wide.
    if (x > g->xOffset + g->xRange) {
        g->xOffset = g->lastX;
        clearColumns(g, 0, 1);
    }
    const int64_t c1 = columnOf(g, g->lastX), c2 = columnOf(g, x);
    clearColumns(g, c1 + 1, std::min(c2 - c1 + kEraseAhead, width - c1 - 1));
    gColor = g->object.lineColor;
    // The pen runs in window coordinates: the offset is taken off by the
    // mapping.
    if (g->firstPoint == 0) GR_drawLineF(g, g->lastX, g->lastY, x, y);
    g->lastX = x;
    g->lastY = y;
}

void GR_drawTrendingGraph2(GraphicP *g) {
    if (g->provider == nullptr) return;
    double x = 0, y = 0;
    g->provider(&x, &y);
    // lastX holds shifted values here, so d is how far the trend moved since the last call. The
    // new piece fills the last d units before xMax; a move of a whole window or more just sets the
    // pen.
    const double shifted = x + g->xRange;
    if (!std::isfinite(shifted) || !std::isfinite(y) || g->lastX == shifted) return;
    const double d = shifted - g->lastX;
    if (d < g->xRange) {
        double whole = 0;
        g->pixelCarry = std::modf(g->pixelCarry + d * g->xScale, &whole);
        gColor = g->object.lineColor;
        drawRectInRange(g, g->object.fillColor, g->xMax - d, g->yMax, d, g->yRange);
        if (g->firstPoint == 0) GR_drawLineF(g, g->xMax - d, g->lastY, g->xMax, y);
    }
    g->lastX = shifted;
    g->lastY = y;
}
