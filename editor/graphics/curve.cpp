/*
 * Reads curve text, a stream of commands that each begin with '#', and draws or applies them to
 * one GraphicP. parseFile and GR_parseSource each open a stream and hand it to parseFileHan, which
 * finds the commands and has each one read its own arguments; some of these open further streams.
 * Characters arrive through GR_fileGetChar, so the one-character pushback ungetChar is shared by
 * the readers and is set aside around each inner stream. isRecursion, g_nesting and the drawing
 * colour are shared too, so nested parses see each other's changes.
 */
#include "editor/graphics/curve.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/graphics/font.h"
#include "editor/graphics/fvtext.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv2.h"
#include "editor/graphics/graphicp.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/readwrite.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr int kSourcePPO = 1, kSourceHTML = 2, kSourceCO = 5;
constexpr int kNumberChars = 20;
constexpr int kNotFoundFlags = 5;

int g_nesting; // values run inside one another right now

// Curve files are read in blocks: a call into the file layer per character
// would cost more than drawing.
struct FileBlock {
    int handle;
    // The next byte to hand out; once it reaches len the block is refilled, so a new block with
    // both at 0 reads on its first use.
    int pos;
    int len;
    unsigned char bytes[4096];
};
constexpr int kOpenFiles = 4;
// Holds the blocks of files being parsed and owns none of them: parseFile allocates a block,
// enters it, and must take it out again before freeing it.
FileBlock *g_blocks[kOpenFiles];

FileBlock *blockOf(int handle) {
    for (FileBlock *b : g_blocks)
        if (b != nullptr && b->handle == handle) return b;
    return nullptr;
}

int readChar(int handle) {
    if (handle >= KL_STRING_STREAM && handle < KL_SOCKET_STREAM) return SBISL_getChar(handle);
    FileBlock *b = blockOf(handle);
    if (b == nullptr) return Korvid_fileGetc(handle);
    if (b->pos >= b->len) {
        const int n = Korvid_fileRead(b->bytes, 1, sizeof b->bytes, handle);
        b->pos = 0;
        b->len = n > 0 ? std::min(n, static_cast<int>(sizeof b->bytes)) : 0;
        // A failed read and the end of the file both leave len at 0 and give -1; a later call
        // tries the read again. Bytes are unsigned, so 0xFF comes back as 255 and is not mistaken
        // for the end.
        if (b->len == 0) return -1;
    }
    return b->bytes[b->pos++];
}

// Registers a block for the handle while it is parsed; false when every
// slot is taken (the file is then read character by character).
bool registerBlock(FileBlock *block) {
    for (FileBlock *&slot : g_blocks)
        if (slot == nullptr) {
            slot = block;
            return true;
        }
    return false;
}

void releaseBlock(const FileBlock *block) {
    for (FileBlock *&slot : g_blocks)
        if (slot == block) slot = nullptr;
}

bool isSeparator(int32_t c) { return c == ';' || c == '\n' || c == '\r' || c == '\f'; }
bool isNumberChar(int32_t c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
}

// The rest of a command word; false (the first other character consumed)
// when it differs.
bool expectWord(int handle, const char *rest) {
    for (; *rest != '\0'; ++rest)
        if (GR_fileGetChar(handle) != static_cast<unsigned char>(*rest)) return false;
    return true;
}

// "%i": sign, then octal after a leading 0, else decimal; saturated at 32
// bits. false when no digit converts.
bool convertInt(const char *text, int32_t *value) {
    const char *p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // "010" gives 8, and "09" gives 0 because conversion stops at the 9.
    const int base = *p == '0' ? 8 : 10;
    int64_t v = 0;
    bool any = false;
    for (; *p >= '0' && *p < '0' + base; ++p) {
        any = true;
        // Once v is past 2^32 further digits are consumed without being added, so a long number
        // cannot overflow 64 bits and still ends up clamped.
        if (v <= INT64_C(0x100000000)) v = v * base + (*p - '0');
    }
    if (!any) return false;
    if (negative) v = -v;
    *value = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    return true;
}

// "%u,%u,%u": each saturated at 32 bits, then taken modulo 256.
bool readRgb(const char *text, Color *colour) {
    uint32_t rgb[3];
    const char *p = text;
    for (int i = 0; i < 3; ++i) {
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') negative = *p++ == '-';
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        uint64_t v = 0;
        for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
            if (v <= 0xFFFFFFFFu) v = v * 10 + static_cast<uint64_t>(*p - '0');
        uint32_t u = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
        // A negative number wraps before the low byte is taken: -1 becomes 0xFFFFFFFF and then
        // 255, while 300 becomes 44. Red is the lowest byte, so "255,128,0" gives 0x0080FF.
        rgb[i] = negative ? 0u - u : u;
        if (i < 2 && *p++ != ',') return false;
    }
    *colour = (rgb[0] & 0xFFu) | (rgb[1] & 0xFFu) << 8 | (rgb[2] & 0xFFu) << 16;
    return true;
}

// Shows a curve file that is not there.
void showMissing(GraphicP *g, const char *name) {
    const VadObject &o = g->object;
    G_DrawText(name, o.x + 2, o.y + 2, o.width - 4, o.height - 4, kNotFoundFlags, o.lineColor);
    log_fileNotFound(name);
}

// "name=value" written to the source of the type; nothing without '='.
void writeAssignment(char *text, int type) {
    // Cuts the caller's buffer at the first '=', so the text must be writable. "a=b=c" sets the
    // name "a" to "b=c".
    char *equals = std::strchr(text, '=');
    if (equals == nullptr) return;
    *equals = '\0';
    RW_writeSource(equals + 1, text, type);
}

void settings(GraphicP *, int handle) {
    char keyword[CRV_TEXT_SIZE + 1];
    char text[CRV_TEXT_SIZE + 1];
    // The keyword runs up to a separator, which is consumed with it, so "#SColor;f255,0,0;" leaves
    // 'f' as the next character.
    readText(handle, keyword, CRV_TEXT_SIZE);
    if (strcasecmp(keyword, "Color") == 0) {
        const int32_t which = GR_fileGetChar(handle);
        readText(handle, text, CRV_TEXT_SIZE);
        Color colour = 0;
        if (which == 'f' && readRgb(text, &colour)) gColor = colour;
    } else if (strcasecmp(keyword, "LineAttr") == 0) {
        const int32_t style = readIntFF(handle);
        const int32_t width = readIntFF(handle);
        gLineAttr_Style = style < 0 ? 0 : style > 255 ? 255 : style;
        gLineAttr_Width = width < 0 ? 0 : width > 255 ? 255 : width;
    } else if (strcasecmp(keyword, "PPO") == 0) {
        readText(handle, text, CRV_TEXT_SIZE);
        writeAssignment(text, kSourcePPO);
    } else if (strcasecmp(keyword, "CONTAINER") == 0) {
        readText(handle, text, CRV_TEXT_SIZE);
        writeAssignment(text, kSourceCO);
    }
}

void polyline(GraphicP *g, int handle) {
    // The count comes first, then that many x y pairs, each joined to the one before: 3 points
    // make 2 lines. A pair that fails to parse ends the command, and the lines drawn so far stay.
    const int32_t n = readIntFF(handle);
    if (n <= 0) return;
    double x = 0, y = 0;
    int32_t end = 0;
    if (readFloatFFext(handle, &x, &end) == 0 || readFloatFFext(handle, &y, &end) == 0) return;
    for (int32_t i = 1; i < n; ++i) {
        double nx = 0, ny = 0;
        if (readFloatFFext(handle, &nx, &end) == 0 || readFloatFFext(handle, &ny, &end) == 0) return;
        GR_drawLineF(g, x, y, nx, ny);
        x = nx;
        y = ny;
    }
}

void dots(GraphicP *g, int handle) {
    double x = 0, y = 0;
    int32_t end = 0;
    int ok = readFloatFFext(handle, &x, &end);
    // An 'l' in front of the first number stops that number before it has a digit and shows up as
    // its end character. It asks for a line from each dot to y = 0, and the real first x is then
    // read.
    const bool stems = end == 'l';
    if (stems) ok = readFloatFFext(handle, &x, &end);
    while (ok != 0) {
        int32_t yEnd = 0;
        if (readFloatFFext(handle, &y, &yEnd) == 0) return;
        GR_drawDotF(g, x, y);
        if (stems) GR_drawLineF(g, x, y, x, 0);
        ok = readFloatFFext(handle, &x, &end);
    }
    // The number reader has consumed the '#' that ended the list; without putting it back
    // parseFileHan would miss the next command.
    if (end == '#') ungetChar = '#';
}

void arc(GraphicP *g, int handle) {
    GR_fileGetChar(handle);
    double v[5];
    int32_t end = 0;
    for (double &d : v)
        if (readFloatFFext(handle, &d, &end) == 0) return;
    int16_t cx = 0, cy = 0;
    GR_computePointsInRange(g, v[0], v[1], &cx, &cy);
    // The radius is scaled by the y scale alone, so the box is square and the arc stays circular
    // when the axes have different scales.
    const int16_t r = GR_toInt16(g->yScale * v[2]);
    // The driver's arcs take a box and whole degrees.
    G_DrawArc(cx - r, cy - r, 2 * r, 2 * r, GR_toInt32(static_cast<float>(v[3])),
              GR_toInt32(static_cast<float>(v[4])), gColor);
}

void ranges(GraphicP *g, int handle) {
    double *fields[4] = {&g->xMin, &g->xMax, &g->yMin, &g->yMax};
    int32_t end = 0;
    for (double *field : fields)
        if (readFloatFFext(handle, field, &end) == 0) return;
    GR_setXRange(g, g->xMin, g->xMax);
    GR_setYRange(g, g->yMin, g->yMax);
}

void scaleStep(GraphicP *g, int handle) {
    const int32_t axis = GR_fileGetChar(handle);
    GR_fileGetChar(handle);
    double step = 0;
    int32_t end = 0;
    if (readFloatFFext(handle, &step, &end) == 0) return;
    if (axis == 'x' || axis == 'X') g->xStep = step;
    if (axis == 'y' || axis == 'Y') g->yStep = step;
}

void text(GraphicP *g, int handle) {
    GR_fileGetChar(handle);
    const int32_t mode = GR_fileGetChar(handle);
    const int32_t x = readIntFF(handle);
    const int32_t y = readIntFF(handle);
    char buffer[CRV_TEXT_SIZE + 1];
    if (readText(handle, buffer, CRV_TEXT_SIZE) == 0) return;
    if (mode == 'r' || mode == 'R') {
        GR_drawStringF(g, buffer, gColor, x, y);
    } else if (mode == 'a' || mode == 'A') {
        const VadObject &o = g->object;
        G_SetFont(o.font);
        // What is left from x to the object's right edge: width 100 and x 30 leave 70. Sums are
        // made in 64 bits and then wrapped, so huge coordinates in the text do not overflow an
        // int.
        const int64_t width = static_cast<int64_t>(o.width) - x;
        G_DrawText(buffer, G_wrap32(static_cast<int64_t>(o.x) + x), G_wrap32(static_cast<int64_t>(o.y) + y),
                   G_wrap32(width), FO_GetCharHeight(o.font), 0, gColor);
    }
}

char *labelOf(GraphicP *g, int32_t axis) { return axis == 'x' || axis == 'X' ? g->xLabel : g->yLabel; }

void label(GraphicP *g, int handle) {
    GR_fileGetChar(handle);
    const int32_t axis = GR_fileGetChar(handle);
    char buffer[GR_LABEL_SIZE + 1];
    if (readText(handle, buffer, GR_LABEL_SIZE) == 0) return;
    safe_strncpy(labelOf(g, axis), buffer, GR_LABEL_SIZE + 1);
    // Only the axes 'x' and 'y' keep their numbers.
    double *numbers = axis == 'x' || axis == 'X' ? g->xLabelNumbers
                      : axis == 'y' || axis == 'Y' ? g->yLabelNumbers
                                                   : nullptr;
    int32_t end = 0;
    for (int i = 0; i < 2; ++i) {
        double value = 0;
        if (readFloatFFext(handle, &value, &end) == 0) return;
        if (numbers != nullptr) numbers[i] = value;
    }
}

void labelAfterNumbers(GraphicP *g, int handle) {
    GR_fileGetChar(handle);
    const int32_t axis = GR_fileGetChar(handle);
    double value = 0;
    int32_t end = 0;
    if (readFloatFFext(handle, &value, &end) == 0 || readFloatFFext(handle, &value, &end) == 0) return;
    char buffer[GR_LABEL_SIZE + 1];
    if (readText(handle, buffer, GR_LABEL_SIZE) == 0) return;
    safe_strncpy(labelOf(g, axis), buffer, GR_LABEL_SIZE + 1);
}

void include(GraphicP *g, int handle) {
    char name[CRV_TEXT_SIZE + 1];
    if (isRecursion != 0) { // one level deep: the name is skipped
        readText(handle, name, CRV_TEXT_SIZE);
        return;
    }
    // Besides stopping a second level, the flag tells parseFileHan that this is an inner file, so
    // the outer file's clearing state is not started afresh.
    isRecursion = 1;
    if (readText(handle, name, CRV_TEXT_SIZE) != 0) parseFile(g, name);
    isRecursion = 0;
}

void nested(GraphicP *g, int handle, int type) {
    char name[CRV_TEXT_SIZE + 1];
    readText(handle, name, CRV_TEXT_SIZE);
    GR_parseSource(g, type, name);
}

// One command after its '#'.
void command(GraphicP *g, int handle) {
    const int32_t c = GR_fileGetChar(handle);
    switch (c) {
    case '!':
        for (int32_t x = GR_fileGetChar(handle); x != -1 && x != '\n'; x = GR_fileGetChar(handle)) {
        }
        break;
    case 'C':
        if (expectWord(handle, "ONTAINER")) nested(g, handle, kSourceCO);
        break;
    case 'D':
        // Has to be the first command to keep the old drawing, because parseFileHan decides about
        // clearing right after that one.
        if (expectWord(handle, "ELTA_FILE")) isDeltaFile = 1;
        break;
    case 'F':
        if (expectWord(handle, "ILE")) include(g, handle);
        break;
    case 'H':
        if (expectWord(handle, "TML")) nested(g, handle, kSourceHTML);
        break;
    case 'P':
        if (expectWord(handle, "PO")) nested(g, handle, kSourcePPO);
        break;
    case 'S': settings(g, handle); break;
    case 'U': labelAfterNumbers(g, handle); break;
    case 'c': polyline(g, handle); break;
    case 'd': dots(g, handle); break;
    case 'k': arc(g, handle); break;
    case 'q': GR_fileGetChar(handle); break;
    case 'r': ranges(g, handle); break;
    case 's': scaleStep(g, handle); break;
    case 't': text(g, handle); break;
    case 'u': label(g, handle); break;
    default: break; // "##", unknown letters and the end of input
    }
}

} // namespace

int32_t GR_fileGetChar(int handle) { return FV_getChar(handle, readChar, &ungetChar); }

// text needs capacity + 1 bytes. Leading separators are skipped and the closing one is consumed; a
// text that fills the capacity stops early and leaves its rest in the input. 0 means the input
// ended first.
int readText(int handle, char *text, int capacity) {
    int32_t c = GR_fileGetChar(handle);
    while (c == 0 || isSeparator(c)) c = GR_fileGetChar(handle);
    int n = 0;
    while (c != -1 && c != 0 && !isSeparator(c)) {
        text[n++] = static_cast<char>(c);
        if (n >= capacity) break;
        c = GR_fileGetChar(handle);
    }
    text[n] = '\0';
    return n;
}

// Consumes the character that ends the number and reports it through end, so a caller that needs
// it must put it back. "12.5,3" gives 12.5 with end ',' and the next call starts at 3. The result
// is CO_readDouble's, and the callers take 0 as failure.
int readFloatFFext(int handle, double *value, int32_t *end) {
    int32_t c = GR_fileGetChar(handle);
    while (c == ';' || (c >= 0 && c < 256 && std::isspace(c))) c = GR_fileGetChar(handle);
    char number[kNumberChars + 1];
    int n = 0;
    while (n < kNumberChars && isNumberChar(c)) {
        number[n++] = static_cast<char>(c);
        c = GR_fileGetChar(handle);
    }
    number[n] = '\0';
    if (n == kNumberChars && isNumberChar(c)) ungetChar = c; // the 21st stays in the input
    if (end != nullptr) *end = c;
    return CO_readDouble(number, value);
}

// Skips anything up to a digit or '-', so separators need no care. -1 stands for the end of input
// and for text without a digit, and cannot be told from a real -1. A leading 0 means octal,
// through convertInt.
int32_t readIntFF(int handle) {
    int32_t c = GR_fileGetChar(handle);
    while (c != -1 && !(c >= '0' && c <= '9') && c != '-') c = GR_fileGetChar(handle);
    if (c == -1) return -1;
    char number[kNumberChars + 1];
    int n = 0;
    while (n < kNumberChars && ((c >= '0' && c <= '9') || c == '-')) {
        number[n++] = static_cast<char>(c);
        c = GR_fileGetChar(handle);
    }
    number[n] = '\0';
    int32_t value = -1;
    return convertInt(number, &value) ? value : -1;
}

int readFloatInString(const char *text, double *value) {
    if (text == nullptr) return 0;
    char number[kNumberChars + 1];
    int n = 0;
    while (n < kNumberChars && isNumberChar(static_cast<unsigned char>(text[n]))) {
        number[n] = text[n];
        ++n;
    }
    number[n] = '\0';
    return CO_readDouble(number, value);
}

// Not for use while a value is being parsed: GR_parseSource would then count down below zero,
// which loosens its limit.
void CRV_resetNesting(void) { g_nesting = 0; }

int parseFileHan(GraphicP *g, int handle) {
    if (isRecursion == 0) {
        beginParsingCRVFile = 1;
        isDeltaFile = 0;
    }
    for (;;) {
        int32_t c = GR_fileGetChar(handle);
        while (c != -1 && c != '#') c = GR_fileGetChar(handle);
        if (c == -1) return 0;
        command(g, handle);
        // Clearing waits until one command has run, so that a leading "#DELTA_FILE" can prevent
        // it. It needs the double buffer and is not done from an included file.
        if (gDoubleBufferUsed != 0 && isRecursion == 0 && beginParsingCRVFile != 0) {
            if (isDeltaFile == 0) clearGraphicPainterOffscreenDrawingArea(g->offscreen, g->object.fillColor);
            beginParsingCRVFile = 0;
        }
    }
}

void parseFile(GraphicP *g, const char *name) {
    if (name == nullptr || name[0] == '\0') return;
    const int handle = Korvid_fileOpen(name, "rb");
    if (handle < 1) {
        showMissing(g, name);
        return;
    }
    // The character put back belongs to the outer stream. It is set aside so the new file does not
    // start with it, and restored afterwards.
    const int32_t pending = ungetChar;
    ungetChar = 0;
    auto *block = static_cast<FileBlock *>(std::malloc(sizeof(FileBlock)));
    // Running out of memory or slots is no error: the file is read one character at a time
    // instead.
    const bool buffered = block != nullptr && registerBlock(block);
    if (buffered) *block = FileBlock{handle, 0, 0, {}};
    parseFileHan(g, handle);
    // Taken out before free, or blockOf would go through a dangling pointer for the next file.
    if (buffered) releaseBlock(block);
    std::free(block);
    ungetChar = pending;
    Korvid_fileClose(handle);
}

void GR_parseSource(GraphicP *g, int type, const char *name) {
    const char *value = RW_getSourcePtr(name, type);
    if (value == nullptr) return;
    // The depth limit stops a value that names itself, directly or through others; the text is
    // left out with a message, and parsing of the outer text goes on.
    if (g_nesting >= CRV_MAX_NESTING) {
        err_append(0, "Curve text nested too deep: \"%s\"\n", name);
        return;
    }
    const int stream = SBISL_openStringBuffer(value);
    if (stream == 0) {
        err_append(0, "Curve text nested too deep: \"%s\"\n", name);
        return;
    }
    const int32_t pending = ungetChar;
    ungetChar = 0;
    ++g_nesting;
    parseFileHan(g, stream);
    --g_nesting;
    ungetChar = pending;
    SBISL_close(stream);
}
