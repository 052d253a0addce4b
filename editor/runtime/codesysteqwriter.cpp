/*
 * Builds one page of the binary page format in memory and hands it to the file in a single write
 * when the page is closed. The emit functions end in put(), which sends a byte to the innermost
 * open capture, else to the open page, else nowhere. A page is opened, given its header, filled
 * with settings, painters, actions and conditions, then closed; counts precede the records they
 * count, so bodies of unknown length are captured first and replayed. vadHeader doubles as the
 * settings last written, against which elements are compared, and one refused value spoils the
 * whole page.
 */
#include "editor/runtime/codesysteqwriter.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/ramdisk.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/codesys_utils.h"
#include "editor/graphics/font.h"
#include "editor/graphics/mpainter.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/teqif.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

// Handle of the page file while a page is open, -1 otherwise. pageOpen() counts handles above 0 as
// open, which is why the open function treats a handle below 1 as a failure.
int32_t fp_vad = -1;
// Starts as the header last emitted and is then updated by writeChangedGlobalSettings(), so it
// holds the font, colours and line settings the next element is compared with. Its width and
// height also bound the painters.
VadHeader vadHeader;
// Nesting level of groups. Only the step from 0 to 1 and back writes an element, so inner groups
// leave no bytes in the page.
int32_t vadGroupDepth;

namespace {

constexpr uint32_t kTraceFlag = 0x20000;
constexpr int kVersion = 105;

// Element codes of the page format.
enum : int {
    E_BORDER_OFF = 1,
    E_BORDER_ON = 2,
    E_LINE_COLOR = 3,
    E_FILL_OFF = 4,
    E_FILL_ON = 5,
    E_FILL_COLOR = 6,
    E_PAGE_SIZE = 16,
    E_GROUP_START = 20,
    E_GROUP_END = 21,
    E_BACKGROUND = 22,
    E_PAINTER = 23,
    E_LAYER = 27,
    E_LINE_STYLE = 30,
    E_LINE_WIDTH = 31,
    E_FONT = 32,
    E_END = 35,
};

// Flag words of the records the writer produces.
constexpr int kInfoFlags = 5;
constexpr int kExpressionFlags = 2;
constexpr int kConditionFlags = 3;
constexpr int kActionFlags = 7;
constexpr int kRepaintFlags = 11;
constexpr int kBodyFlags = 8;
constexpr int kPainterHeaderFlags = 5;
// Set in each font record, because the name text follows even when it is empty.
constexpr int kFontNameFlag = 16;

constexpr int kKindWrite = 2;
constexpr int kKindIncrement = 14;
constexpr int kKindAppend = 16;
constexpr int kKindOp = 21;
constexpr int kLogicAlways = 4;
constexpr int kCompareEqual = 1;
constexpr int kCompareNotEqual = 3;

constexpr int kButtonType = 3;
constexpr int kEventType = 6;
constexpr int kEventPlcId = 27;
constexpr int kLineType = 13;
// Width and height of an event painter, also used as the box of the settings button.
constexpr int kEventSize = 30;

// The page being built and whether it can still be written.
std::vector<unsigned char> g_page;
// Sticky for the life of the page: once set, closing writes nothing and deletes the file. Opening
// and closing a page reset it.
bool g_failed;
char g_name[300];

void trace(const char *text) {
    if ((debug_flags & kTraceFlag) != 0) log_append(0, text, nullptr);
}

bool pageOpen() { return fp_vad > 0; }

// Open captures, innermost last.
std::vector<VadCapture> g_captures;

void put(int byte) {
    // A capture takes precedence over the page and works with no page open. With neither, the byte
    // is dropped silently.
    if (!g_captures.empty())
        g_captures.back().bytes.push_back(static_cast<unsigned char>(byte));
    else if (pageOpen())
        g_page.push_back(static_cast<unsigned char>(byte));
}

// The member pointer picks the actions or the repaints counter. Records written outside a capture
// are not counted, as their caller has already written the count.
void countHead(int32_t VadCapture::*field) {
    if (!g_captures.empty()) ++(g_captures.back().*field);
}

// The event painter being built: where it goes and what its caller counted.
struct PendingEvent {
    int x, y, stated;
};
// Runs in step with g_captures: beginning an event painter pushes onto both stacks and ending it
// pops both, so a capture begun inside an event must be ended before the event is.
std::vector<PendingEvent> g_events;

void fail() { g_failed = true; }

void putColorBytes(const uint8_t rgb[3]) {
    put(rgb[0]);
    put(rgb[1]);
    put(rgb[2]);
}

// Splits the colour lowest byte first, so 0x123456 becomes 56 34 12. Bits above the low 24 are
// lost.
void colorBytes(Color color, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>(color & 0xFF);
    rgb[1] = static_cast<uint8_t>((color >> 8) & 0xFF);
    rgb[2] = static_cast<uint8_t>((color >> 16) & 0xFF);
}

// The 16-bit size as the reader stores it: a size that reads back negative
// is written in its unsigned 16-bit form.
void writeFontRecord(int flags, int size, const char *name) {
    writeMultibyte((flags & 0xFFFF) | kFontNameFlag);
    // Masking turns -12 into 65524, which writeMultibyte() accepts. A size below -32768 is passed
    // on unchanged and refused there, which fails the page.
    writeMultibyte(size < 0 && size >= -32768 ? size & 0xFFFF : size);
    writeUTF(name);
}

void writeElementFont(int flags, int size, const char *name) {
    put(E_FONT);
    writeFontRecord(flags, size, name);
}

// --- Infos -----------------------------------------------------------------------------

// Indexes are 16-bit in memory: -1 is none, any other negative one was
// read from its unsigned form and is written back in it.
bool hasIndex(int index) { return index >= 0 || (index < -1 && index >= -32768); }
// Writes nothing for a missing index. The reader learns this from bit 0x80 of the type byte, so
// that bit must come from the same hasIndex() test. An index of -2 goes out as 65534.
void writeIndex(int index) {
    if (hasIndex(index)) writeMultibyte(index < 0 ? index & 0xFFFF : index);
}

// The name as the CODESYS converter writes it: the text and its type
// rewritten into the shared buffer.
void codesysInfo(int *type, const char **text) {
    // On return the text may point into this shared buffer, so it has to be written out before the
    // next conversion overwrites it.
    char *buffer = LR_getBuffer();
    const size_t size = LR_BUFFER_SIZE;
    // A text the caller already holds in the shared buffer stays where it is.
    auto copy = [&] {
        if (*text != buffer) safe_strncpy(buffer, *text, static_cast<int>(size));
        *text = buffer;
    };
    // A string keeps its type and only has its HTML entities decoded. Types other than VT_STRING
    // and VT_PPO pass through untouched.
    if (*type == VT_STRING) {
        copy();
        decode_html_entities_utf8(buffer);
        return;
    }
    if (*type != VT_PPO) return;
    copy();
    CDS_removeLeadingPoint(buffer);
    str_removeBlank(buffer);
    // A text that is nothing but the row constant changes type as a whole. One embedded in a
    // longer name is replaced in place further down and the name goes on through the symbol
    // lookup.
    if (strcasecmp(buffer, "$rowconst$") == 0) {
        CDS_replaceRowConst(buffer, size);
        *type = VT_HTMLTAG;
        return;
    }
    // A name that is empty once the leading point and blanks are gone cannot be looked up, so it
    // becomes an empty string constant.
    if (buffer[0] == '\0') {
        *type = VT_STRING;
        return;
    }
    if (buffer[0] == '$') CDS_toLower(buffer);
    for (char *at = buffer; *at != '\0'; ++at)
        if (strncasecmp(at, "$rowconst$", 10) == 0) CDS_replaceRowConst(at, size - static_cast<size_t>(at - buffer));
    // Names holding these marks, in either case, stay VT_PPO and skip both the lower-casing and
    // the lookup below.
    if (strcasestr(buffer, "@CO") != nullptr || strcasestr(buffer, "@PPO") != nullptr) return;
    char *name = buffer;
    while (*name == ' ') ++name;
    // Source and target overlap, hence memmove; the extra byte carries the terminator along.
    if (name != buffer) std::memmove(buffer, name, std::strlen(name) + 1);
    CDS_toLower(buffer);
    // The lookup decides the type: an unknown symbol is taken as a string constant, the two user
    // names become containers, and other known symbols stay VT_PPO. The text remains lower case in
    // all three cases.
    if (TCR_getTcrPointerWithSymbol(buffer) == nullptr)
        *type = VT_STRING;
    else if (std::strcmp(buffer, "currentusername") == 0 || std::strcmp(buffer, "currentpassword") == 0)
        *type = VT_CO;
}

// An info of a text type (COLOR and FONT by their left-open forms).
void writeTextInfo(int type, const char *text, int index) {
    if (text == nullptr) text = "";
    // In mode 2 this may overwrite the shared buffer. When a record has two texts, the one written
    // second must therefore not be held in that buffer by the caller.
    if (Pevrix.codesysMode == 2) codesysInfo(&type, &text);
    writeMultibyte(kInfoFlags);
    // The low seven bits are the type and the top bit says that an index follows the value.
    put((type & 0x7F) | (hasIndex(index) ? 0x80 : 0));
    // A colour is stored as three bytes instead of text. It starts at 0, so a text that sets no
    // colour gives three zero bytes.
    if (type == VT_COLOR) {
        Color color = 0;
        getColorFromString(&color, text);
        uint8_t rgb[3];
        colorBytes(color, rgb);
        putColorBytes(rgb);
    } else if (type == VT_FONT) {
        // The text of a font info is not used here; an empty font record keeps the layout the type
        // byte promises. Real fonts come through writeInfo().
        writeFontRecord(0, 0, nullptr);
    } else {
        writeUTF(text);
    }
    writeIndex(index);
}

// An expression of kind 1, the same layout writeExpression() gives a comparison operand. It needs
// a condition header before it that states how its expressions are joined.
void writeComparison(int comparison, VadOperand a, VadOperand b) {
    writeMultibyte(kExpressionFlags);
    writeMultibyte(1);
    writeMultibyte(kConditionFlags);
    writeMultibyte(comparison);
    writeTextInfo(a.type, a.text, a.index);
    writeTextInfo(b.type, b.text, b.index);
}

// This logic operator takes no operands, so the header alone is a complete condition.
void writeAlways() { writeConditionHeader(kLogicAlways); }

// A whole action with no parameters under the condition the callback writes.
template <typename Condition>
void writeAction(int kind, VadDest destination, VadSource source, int trigger, Condition condition) {
    writeActionHeader(kind, destination, source, trigger);
    // The parameter count stands between the two infos and the condition, so it is written even
    // when it is zero.
    writeMultibyte(0);
    condition();
}

void writeSimpleAction(int kind, VadDest destination, VadSource source, int trigger) {
    writeAction(kind, destination, source, trigger, writeAlways);
}

// Writes a complete painter whose single action stores the index, as text, in the target. The
// optional repaint shows the settings picture.
void writeButton(VadObject *object, int x, int y, int width, int height, const char *target, int index,
                 bool withRepaint) {
    if (object == nullptr) return;
    // Clears the flags in the caller's object and does not restore them. This has to come before
    // the settings are written, so that the button is stored without fill and border.
    object->flags = static_cast<uint8_t>(object->flags & ~(OB_FLAG_FILLED | OB_FLAG_BORDER));
    CODESYSTEQWRITER_writeGlobalSettings(object);
    writePainterHeader(kButtonType, object->plcId, x, y, width, height);
    writeMultibyte(kBodyFlags);
    writeMultibyte(0);
    writeMultibyte(1);
    char number[16];
    std::snprintf(number, sizeof number, "%i", index);
    writeSimpleAction(kKindWrite, VadDest{target, VT_PPO}, VadSource{number, VT_STRING}, 0);
    // This count has to agree with the repaint written below; the zero at the end of the body is
    // the key count.
    writeMultibyte(withRepaint ? 1 : 0);
    if (withRepaint) {
        writeRepaintHeader(1, VT_FILE, "settings.png");
        writeAlways();
    }
    writeMultibyte(0);
}

// Accepts the open page's own handle and nothing else. A wrong handle while a page is open fails
// that page, since the record the caller meant to write would be absent from it.
bool handleOfPage(int handle) {
    if (pageOpen() && handle == fp_vad) return true;
    err_append_int(0, "CODESYSTEQWRITER: handle %d refused\n", handle);
    if (pageOpen()) fail();
    return false;
}

} // namespace

// --- Forms ----------------------------------------------------------------------------------

void writeByte(int value) { put(value & 0xFF); }

// Writes the high byte first, with the length marked in the top bits of the first byte: 5 is 05,
// 300 is 81 2C and 0x4000 is C0 40 00. The value -1 has its own one-byte form FF, which no other
// first byte can equal, as the longest form starts with F0. Other negative values write nothing
// and fail the page.
void writeMultibyte(int32_t value) {
    if (value == -1) {
        put(0xFF);
    } else if (value < 0) {
        err_append_int(0, "CODESYSTEQWRITER: value %d refused\n", value);
        fail();
    } else if (value < 0x80) {
        put(value);
    } else if (value < 0x4000) {
        put(0x80 | value >> 8);
        put(value & 0xFF);
    } else if (value < 0x200000) {
        put(0xC0 | value >> 16);
        put((value >> 8) & 0xFF);
        put(value & 0xFF);
    } else if (value <= 0x0FFFFFFF) {
        put(0xE0 | value >> 24);
        put((value >> 16) & 0xFF);
        put((value >> 8) & 0xFF);
        put(value & 0xFF);
    } else {
        put(0xF0);
        put((value >> 24) & 0xFF);
        put((value >> 16) & 0xFF);
        put((value >> 8) & 0xFF);
        put(value & 0xFF);
    }
}

void writePair(int x, int y) {
    // Limiting to 32767 either way lets each magnitude fit in 15 bits, which the two longer forms
    // rely on; -32768 becomes -32767.
    auto limit = [](int v) { return v > 32767 ? 32767 : v < -32767 ? -32767 : v; };
    x = limit(x);
    y = limit(y);
    // Five bytes marked by the top bits 10: the low 11 bits of both magnitudes, then one byte each
    // with the remaining bits and the sign in 0x80. The pair (-5, 3) gives 80 28 03 80 00.
    if (x < 0 || y < 0) {
        const unsigned ax = static_cast<unsigned>(x < 0 ? -x : x);
        const unsigned ay = static_cast<unsigned>(y < 0 ? -y : y);
        const unsigned v = 0x800000u + ((ax & 0x7FF) << 11) + (ay & 0x7FF);
        put(static_cast<int>(v >> 16));
        put(static_cast<int>((v >> 8) & 0xFF));
        put(static_cast<int>(v & 0xFF));
        put(static_cast<int>(((ax >> 11) & 0x7F) | (x < 0 ? 0x80 : 0)));
        // no
        put(static_cast<int>(((ay >> 11) & 0x7F) | (y < 0 ? 0x80 : 0)));
    } else if (x >= 2048 || y >= 2048) {
        // Four bytes marked by the top bits 01, with 15 bits for each value: (3000, 10) gives 45
        // DC 00 0A.
        const uint32_t v = 0x40000000u | static_cast<uint32_t>(x) << 15 | static_cast<uint32_t>(y);
        put(static_cast<int>(v >> 24));
        put(static_cast<int>((v >> 16) & 0xFF));
        put(static_cast<int>((v >> 8) & 0xFF));
        put(static_cast<int>(v & 0xFF));
    } else {
        // Three bytes with the top bits 00, as both values fit in 11 bits: (100, 50) gives 03 20
        // 32.
        const unsigned v = static_cast<unsigned>(x) << 11 | static_cast<unsigned>(y);
        put(static_cast<int>(v >> 16));
        put(static_cast<int>((v >> 8) & 0xFF));
        put(static_cast<int>(v & 0xFF));
    }
}

void writeUTF(const char *text) {
    // The length counts bytes, not characters, and goes out as two bytes, high byte first, with no
    // terminator after the text. Null is written like an empty text; one above 65535 bytes writes
    // nothing and fails the page.
    const size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n > 0xFFFF) {
        err_append_int(0, "CODESYSTEQWRITER: text of %d bytes refused\n", n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n));
        fail();
        return;
    }
    put(static_cast<int>(n >> 8));
    put(static_cast<int>(n & 0xFF));
    for (size_t i = 0; i < n; ++i) put(static_cast<unsigned char>(text[i]));
}

void writeColor(Color color) {
    uint8_t rgb[3];
    colorBytes(color, rgb);
    putColorBytes(rgb);
}

// --- File and header ----------------------------------------------------------------------------

int CODESYSTEQWRITER_openVad(const char *name) {
    trace("  CODESYSTEQWRITER_openVad()\n");
    // One page at a time. The name has to fit g_name whole, because closing uses the kept copy to
    // delete a failed page.
    if (pageOpen() || name == nullptr || name[0] == '\0' || std::strlen(name) >= sizeof g_name) return 0;
    vadGroupDepth = 0;
    g_captures.clear();
    g_events.clear();
    // The file is created now, though its content is written at closing, so a path that cannot be
    // opened is reported before any work is done.
    const int handle = RA_fileOpen(name, "wb");
    if (handle < 1) return 0;
    safe_strncpy(g_name, name, static_cast<int>(sizeof g_name));
    fp_vad = handle;
    g_page.clear();
    g_failed = false;
    return 1;
}

int CODESYSTEQWRITER_closeVad(void) {
    trace("  CODESYSTEQWRITER_closeVad()\n");
    // A capture left open would hold the end element back.
    g_captures.clear();
    g_events.clear();
    if (!pageOpen()) {
        fp_vad = -1;
        return 0;
    }
    // Has to follow the clearing of the captures and precede the size taken below, or the end
    // element would be missing from the file.
    put(E_END);
    put(0xFF);
    const int handle = fp_vad;
    const int size = static_cast<int>(g_page.size());
    // A failed page is not written at all, and a short write counts as failure too.
    const bool whole = !g_failed && RA_fileWrite(g_page.data(), 1, size, handle) == size;
    RA_fileClose(handle);
    fp_vad = -1;
    g_page.clear();
    g_page.shrink_to_fit();
    if (!whole) {
        err_append(0, "CODESYSTEQWRITER: page \"%s\" not written\n", g_name);
        // The file is removed after its handle is closed, so that no empty or partial page stays
        // behind.
        RA_fileDelete(g_name);
    }
    g_failed = false;
    return whole ? 1 : 0;
}

void CODESYSTEQWRITER_clearVadHeader(VadHeader *record) {
    if (record == nullptr) return;
    std::memset(record, 0, sizeof *record);
    // A configured size above 32767 is cut to what the 16-bit field holds; with none configured
    // the size stays 0.
    if (Pevrix.set_width > 0) record->width = static_cast<int16_t>(Pevrix.set_width > 32767 ? 32767 : Pevrix.set_width);
    if (Pevrix.set_height > 0)
        record->height = static_cast<int16_t>(Pevrix.set_height > 32767 ? 32767 : Pevrix.set_height);
}

void CODESYSTEQWRITER_emitVadHeader(const VadHeader *record) {
    trace("  CODESYSTEQWRITER_emitVadHeader()\n");
    if (record == nullptr) return;
    // memmove allows the caller to pass vadHeader itself. The copy is taken even with no page
    // open, so the size query and the clipping have values to work with.
    std::memmove(&vadHeader, record, sizeof vadHeader);
    vadHeader.fontName[sizeof vadHeader.fontName - 1] = '\0';
    if (!pageOpen()) return;
    writeMultibyte(kVersion);
    put(E_PAGE_SIZE);
    writePair(vadHeader.width, vadHeader.height);
    writeElementFont(vadHeader.fontFlags, vadHeader.fontSize, vadHeader.fontName);
    put(E_BACKGROUND);
    putColorBytes(vadHeader.background);
    put(vadHeader.filled == 1 ? E_FILL_ON : E_FILL_OFF);
    put(vadHeader.border != 0 ? E_BORDER_ON : E_BORDER_OFF);
    put(E_FILL_COLOR);
    putColorBytes(vadHeader.fill);
    put(E_LINE_COLOR);
    putColorBytes(vadHeader.line);
    put(E_LINE_STYLE);
    put(vadHeader.lineStyle);
    put(E_LINE_WIDTH);
    put(vadHeader.lineWidth);
}

void CODESYSTEQWRITER_getVadDim(int16_t *pair) {
    if (pair == nullptr) return;
    pair[0] = vadHeader.width;
    pair[1] = vadHeader.height;
}

int CODESYSTEQWRITER_getCurrentFileHandle(void) { return fp_vad; }

void writeChangedGlobalSettings(const CdsElement *element) {
    if (element == nullptr) return;
    if (element->hasFont != 0) {
        // The name is cut to the header's field size before the comparison. Otherwise a longer
        // name would differ from its stored copy each time and be written again for every element.
        char name[sizeof vadHeader.fontName];
        safe_strncpy(name, element->fontName, static_cast<int>(sizeof name));
        if (std::strcmp(name, vadHeader.fontName) != 0 || element->fontSize != vadHeader.fontSize ||
            element->fontFlags != vadHeader.fontFlags) {
            writeElementFont(element->fontFlags, element->fontSize, name);
            std::memcpy(vadHeader.fontName, name, sizeof name);
            vadHeader.fontSize = element->fontSize;
            vadHeader.fontFlags = element->fontFlags;
        }
    }
    // Only the value 1 means filled, whereas any nonzero value means a border. Both are reduced to
    // 0 or 1 first, so that differing nonzero border values do not count as a change.
    const uint8_t filled = element->filled == 1 ? 1 : 0;
    if (filled != (vadHeader.filled == 1 ? 1 : 0)) {
        put(filled != 0 ? E_FILL_ON : E_FILL_OFF);
        vadHeader.filled = filled;
    }
    const uint8_t border = element->border != 0 ? 1 : 0;
    if (border != (vadHeader.border != 0 ? 1 : 0)) {
        put(border != 0 ? E_BORDER_ON : E_BORDER_OFF);
        vadHeader.border = border;
    }
    uint8_t rgb[3];
    colorBytes(element->fillColor, rgb);
    // Compared as three bytes, so a difference in the unused top byte of the colour writes
    // nothing.
    if (std::memcmp(rgb, vadHeader.fill, 3) != 0) {
        put(E_FILL_COLOR);
        putColorBytes(rgb);
        std::memcpy(vadHeader.fill, rgb, 3);
    }
    colorBytes(element->lineColor, rgb);
    if (std::memcmp(rgb, vadHeader.line, 3) != 0) {
        put(E_LINE_COLOR);
        putColorBytes(rgb);
        std::memcpy(vadHeader.line, rgb, 3);
    }
    if (element->lineStyle != vadHeader.lineStyle) {
        put(E_LINE_STYLE);
        put(element->lineStyle);
        vadHeader.lineStyle = element->lineStyle;
    }
    if (element->lineWidth != vadHeader.lineWidth) {
        put(E_LINE_WIDTH);
        put(element->lineWidth);
        vadHeader.lineWidth = element->lineWidth;
    }
}

void CODESYSTEQWRITER_writeGlobalSettings(const VadObject *object) {
    if (object == nullptr) return;
    // An object without a font writes no font element; the other settings are written without
    // comparing them with vadHeader.
    if (object->font != nullptr) writeElementFont(object->font->style, object->font->size, object->font->name);
    put((object->flags & OB_FLAG_FILLED) != 0 ? E_FILL_ON : E_FILL_OFF);
    put((object->flags & OB_FLAG_BORDER) != 0 ? E_BORDER_ON : E_BORDER_OFF);
    put(E_FILL_COLOR);
    writeColor(object->fillColor);
    put(E_LINE_COLOR);
    writeColor(object->lineColor);
    put(E_LINE_STYLE);
    put(object->lineStyle);
    put(E_LINE_WIDTH);
    put(object->lineWidth);
}

// --- Layers and groups ---------------------------------------------------------------------------

void CODESYSTEQWRITER_emitVadLayer(const char *name, int kind) {
    put(E_LAYER);
    put(kind);
    writeUTF(name);
}

void CODESYSTEQWRITER_emitBeginVadGroup(void) {
    // Deeper groups only raise the level, so each of them still needs its matching end call.
    if (++vadGroupDepth != 1) return;
    put(E_GROUP_START);
    writePair(0, 0);
    writePair(0, 0);
    for (int i = 0; i < 8; ++i) put(0);
    writePair(0, 0);
    writePair(0, 0);
}

void CODESYSTEQWRITER_emitEndVadGroup(void) {
    if (vadGroupDepth == 1) put(E_GROUP_END);
    // The level stops at 0, so an end without a beginning writes nothing and does not upset the
    // next group.
    if (vadGroupDepth > 0) --vadGroupDepth;
}

// --- Painters ------------------------------------------------------------------------------------

void writePainterHeader(int type, int plcId, int x, int y, int width, int height) {
    put(E_PAINTER);
    writeMultibyte(kPainterHeaderFlags);
    writePair(x, y);
    writePair(width, height);
    writeMultibyte(type);
    writeMultibyte(plcId);
}

// Clips the element's box in place and returns 1, or returns 0 when it lies outside the group or
// the page. The group clip comes first, so a box rejected by the page test may already have been
// narrowed.
int CorrectSizeAndPosition(CdsElement *element) {
    if (element == nullptr) return 0;
    // Sums in int: an int16 box can reach past 32767.
    const CdsGroupFrame *group = element->group;
    if (group != nullptr && group->clip != 0) {
        const int right = group->x + group->width;
        const int bottom = group->y + group->height;
        if (element->x > right || element->y > bottom) return 0;
        if (element->x + element->width > right) element->width = static_cast<int16_t>(right - element->x);
        if (element->y + element->height > bottom) element->height = static_cast<int16_t>(bottom - element->y);
    }
    const int w = vadHeader.width;
    const int h = vadHeader.height;
    if (element->x > w || element->y > h || element->x + element->width < 0 || element->y + element->height < 0)
        return 0;
    // A line may have zero width or height, as a vertical or horizontal one does; other painters
    // get at least 1.
    const int16_t least = element->painterType == kLineType ? 0 : 1;
    if (element->width <= 0) element->width = least;
    // The box is cut at the page edge but not moved: on a page 800 wide, x 750 with width 100
    // becomes width 50. A negative x is left as it is.
    if (element->x + element->width > w) element->width = static_cast<int16_t>(w - element->x);
    if (element->height <= 0) element->height = least;
    if (element->y + element->height > h) element->height = static_cast<int16_t>(h - element->y);
    return 1;
}

void CODESYSTEQWRITER_savePolygonPainter(int handle, int count, const int16_t *points) {
    if (!handleOfPage(handle)) return;
    // Bad input becomes an empty polygon, so the count the reader expects is still there. The
    // points are x and y in turn, twice as many values as the count.
    if (count < 0 || (count > 0 && points == nullptr)) count = 0;
    writeMultibyte(count);
    for (int i = 0; i < count; ++i) writePair(points[2 * i], points[2 * i + 1]);
}

// --- Records --------------------------------------------------------------------------------------

void writeInfo(const VadInfo *info) {
    if (info == nullptr) {
        writeTextInfo(VT_STRING, "", -1);
        return;
    }
    const int index = info->index;
    // Colours and fonts are taken from their stored values here; the text route would have to
    // parse the colour and would lose the font.
    if (info->type == VT_COLOR) {
        writeMultibyte(kInfoFlags);
        put(VT_COLOR | (hasIndex(index) ? 0x80 : 0));
        writeColor(info->value.color);
    } else if (info->type == VT_FONT) {
        writeMultibyte(kInfoFlags);
        put(VT_FONT | (hasIndex(index) ? 0x80 : 0));
        const FontEntry *font = info->value.font;
        if (font != nullptr)
            writeFontRecord(font->style, font->size, font->name);
        else
            writeFontRecord(0, 0, nullptr);
    } else {
        writeTextInfo(info->type, info->value.text, index);
        // Returns because writeTextInfo() has already written the index.
        return;
    }
    writeIndex(index);
}

// Leaves the record unfinished: the caller must add the parameter count, the parameters and a
// condition, in that order.
void writeActionHeader(int kind, VadDest destination, VadSource source, int trigger) {
    countHead(&VadCapture::actions);
    writeMultibyte(kActionFlags);
    writeMultibyte(trigger);
    writeMultibyte(kind);
    writeTextInfo(destination.type, destination.text, destination.index);
    writeTextInfo(source.type, source.text, source.index);
}

void writeActionHeaderNoInfos(int kind, int trigger) {
    writeActionHeader(kind, VadDest{"", VT_STRING}, VadSource{"", VT_STRING}, trigger);
    // The parameter count is done here, so the caller adds just the condition.
    writeMultibyte(0);
}

void writeActionList(int count, const int *types, const char *const *texts) {
    // A missing array gives an empty list instead of a partial one. The entries carry no index.
    if (count < 0 || types == nullptr || texts == nullptr) count = 0;
    writeMultibyte(count);
    for (int i = 0; i < count; ++i) writeTextInfo(types[i], texts[i], -1);
}

void writeRepaintHeader(int kind, int type, const char *text, int index) {
    // Counted like an action; the repaint's condition is left to the caller.
    countHead(&VadCapture::repaints);
    writeMultibyte(kRepaintFlags);
    writeMultibyte(kind);
    writeTextInfo(type, text, index);
}

void writeConditionHeader(int logicOperator) {
    writeMultibyte(kConditionFlags);
    writeMultibyte(logicOperator);
}

void writeCondition(int comparison, int type1, const char *text1, int type2, const char *text2) {
    writeComparison(comparison, VadOperand{text1, type1}, VadOperand{text2, type2});
}

void writeConditionWithIndexes(int comparison, int type1, const char *text1, int type2, const char *text2,
                               int index1, int index2) {
    writeComparison(comparison, VadOperand{text1, type1, index1}, VadOperand{text2, type2, index2});
}

void writeCondition2(int comparison, const char *text1, int type1, const char *text2, int type2, int negate1,
                     int negate2) {
    // The words true and false, in any case, become 1 and 0, but only in string constants, so a
    // variable of that name keeps it.
    auto constant = [](const char *text, int type) -> const char * {
        if (type != VT_STRING || text == nullptr) return text;
        if (strcasecmp(text, "false") == 0) return "0";
        if (strcasecmp(text, "true") == 0) return "1";
        return text;
    };
    const VadOperand a{constant(text1, type1), type1};
    const VadOperand b{constant(text2, type2), type2};
    static const int kLogic[] = {1, 2, 5, 8, 7, 6}; // 59 AND .. 64 NOR
    // Logic operators take truth values, so each operand is first compared with 0: not equal as it
    // stands, equal when negated. Comparison 60 with negate2 set gives logic 2 over "a not equal
    // 0" and "b equal 0".
    if (comparison >= 59 && comparison <= 64) {
        writeConditionHeader(kLogic[comparison - 59]);
        const VadOperand zero{"0", VT_STRING};
        writeComparison(negate1 != 0 ? kCompareEqual : kCompareNotEqual, a, zero);
        writeComparison(negate2 != 0 ? kCompareEqual : kCompareNotEqual, b, zero);
        return;
    }
    // A plain comparison is a single expression under logic 0; the negate arguments have no effect
    // on this path.
    writeConditionHeader(0);
    writeComparison(comparison, a, b);
}

void writeConditionFromExpression(const HC_ClientList *expression, const char *containerName, int negate) {
    // Only a list of exactly one entry can be written as a comparison. Any other list falls back
    // to the container, and without a container name the condition always holds.
    if (expression != nullptr && expression->count == 1 && expression->head != nullptr &&
        expression->head->data != nullptr) {
        const CdsExpressionEntry &entry = *static_cast<const CdsExpressionEntry *>(expression->head->data);
        const bool negatedEntry = entry.type >= 104 && entry.type <= 106;
        // The two negations cancel out. An entry of type 105 is compared with 0 when negate is 0,
        // and with 1 when negate is set.
        const bool zero = (negate != 0) != negatedEntry;
        writeConditionHeader(0);
        writeComparison(kCompareEqual, VadOperand{zero ? "0" : "1", VT_STRING},
                        VadOperand{entry.text, CDS_translateExpressionEntryType(static_cast<int>(entry.type))});
        return;
    }
    if (containerName == nullptr || containerName[0] == '\0') {
        writeAlways();
        return;
    }
    writeConditionHeader(0);
    // The container is tested for not being equal to the opposite value: 0 normally, 1 when
    // negated.
    writeComparison(kCompareNotEqual, VadOperand{containerName, VT_CO},
                    VadOperand{negate != 0 ? "1" : "0", VT_STRING});
}

// --- Action shorthands ------------------------------------------------------------------------------

void writeSourceToDest(VadDest destination, VadSource source, int trigger) {
    writeSimpleAction(kKindWrite, destination, source, trigger);
}

void writeSourceToDestOnConditionWithNegate(int comparison, VadDest destination, VadSource source, VadOperand c1,
                                            VadOperand c2, int negate1, int negate2, int trigger) {
    writeAction(kKindWrite, destination, source, trigger,
                [&] { writeCondition2(comparison, c1.text, c1.type, c2.text, c2.type, negate1, negate2); });
}

void writeSourceToDestOnConditionDirect(int comparison, VadDest destination, VadSource source, VadOperand c1,
                                        VadOperand c2, int trigger) {
    writeSourceToDestOnConditionWithNegate(comparison, destination, source, c1, c2, 0, 0, trigger);
}

void appendSourceToDest(VadDest destination, VadSource source, int trigger) {
    writeSimpleAction(kKindAppend, destination, source, trigger);
}

void incrementDestWithSource(VadDest destination, VadSource source, int trigger) {
    writeSimpleAction(kKindIncrement, destination, source, trigger);
}

void incrementDestWithSourceOnConditionDirect(int comparison, VadDest destination, VadSource source, VadOperand c1,
                                              VadOperand c2) {
    writeAction(kKindIncrement, destination, source, 2,
                [&] { writeCondition2(comparison, c1.text, c1.type, c2.text, c2.type, 0, 0); });
}

namespace {
template <typename Condition>
void writeOperation(const char *operatorName, VadDest destination, VadOperand operand1, VadOperand operand2,
                    int trigger, Condition condition) {
    // The operator name travels as the action's source, and the operands as its parameters.
    writeActionHeader(kKindOp, destination, VadSource{operatorName, VT_STRING}, trigger);
    // A null text means there is no second operand, whereas an empty text is an operand and is
    // counted. The first operand is written in either case.
    const bool second = operand2.text != nullptr;
    writeMultibyte(second ? 2 : 1);
    writeTextInfo(operand1.type, operand1.text, operand1.index);
    if (second) writeTextInfo(operand2.type, operand2.text, operand2.index);
    condition();
}
} // namespace

void writeOperationToDest(const char *operatorName, VadDest destination, VadOperand operand1, VadOperand operand2,
                          int trigger) {
    writeOperation(operatorName, destination, operand1, operand2, trigger, writeAlways);
}

void writeOperationToDestOnCondition(const char *operatorName, VadDest destination, VadOperand operand1,
                                     VadOperand operand2, int comparison, VadOperand c1, VadOperand c2) {
    writeOperation(operatorName, destination, operand1, operand2, 2,
                   [&] { writeCondition2(comparison, c1.text, c1.type, c2.text, c2.type, 0, 0); });
}

void CODESYSTEQWRITER_emitBeginEventPainter(int actionCount, int x, int y) {
    // The painter states its action count ahead of the actions, so the position is kept here and
    // the actions are captured until the end call knows their number.
    g_events.push_back(PendingEvent{x, y, actionCount});
    CODESYSTEQWRITER_beginCapture();
}

void CODESYSTEQWRITER_emitEndEventPainter(void) {
    if (g_events.empty()) {
        // The end of a body its caller wrote by hand: no repaints, no keys.
        writeMultibyte(0);
        writeMultibyte(0);
        return;
    }
    PendingEvent event = g_events.back();
    g_events.pop_back();
    VadCapture body;
    CODESYSTEQWRITER_endCapture(&body);
    // The caller's number is only checked for the log; the captured count is what gets written, so
    // a wrong number cannot break the page.
    if (body.actions != event.stated) err_append(0, "CoDeSys: count differs in %s\n", "EventP");
    // The whole painter is left out before any of its bytes reach the page, which stays readable.
    if (body.actions > VAD_MAX_RECORDS) {
        err_append_int(0, "CoDeSys: event painter of %d actions dropped\n", body.actions);
        return;
    }
    int x = event.x, y = event.y;
    // A box that would not fit goes to the page's edge instead of being clipped. With a width of
    // 800, x 770 ends at 799 and stays, while 771 becomes 0.
    if (x < 0 || x + kEventSize - 1 >= vadHeader.width) x = 0;
    if (y < 0 || y + kEventSize - 1 >= vadHeader.height) y = 0;
    if ((debug_flags & kTraceFlag) != 0) {
        log_append(0, "  CODESYSTEQWRITER: emit EventP\n", nullptr);
        log_append_int(0, "   x: %d", x);
        log_append_int(0, ", y: %d", y);
        log_append_int(0, ", actions: %d\n", body.actions);
    }
    // The capture has ended by now, so this goes to the enclosing capture or to the page.
    writePainterHeader(kEventType, kEventPlcId, x, y, kEventSize, kEventSize);
    writeMultibyte(kBodyFlags);
    writeMultibyte(0);
    writeMultibyte(body.actions);
    // The actions are this painter's, not loose records of an enclosing capture.
    body.actions = body.repaints = 0;
    CODESYSTEQWRITER_putCaptured(&body);
    writeMultibyte(0);
    writeMultibyte(0);
}

void CODESYSTEQWRITER_beginCapture(void) { g_captures.push_back(VadCapture{}); }

void CODESYSTEQWRITER_endCapture(VadCapture *capture) {
    if (g_captures.empty()) {
        // Without an open capture the caller's record is emptied, so old bytes cannot be replayed.
        // Passing null to an open one discards its content.
        if (capture != nullptr) *capture = VadCapture{};
        return;
    }
    if (capture != nullptr) *capture = std::move(g_captures.back());
    g_captures.pop_back();
}

void CODESYSTEQWRITER_putCaptured(const VadCapture *capture) {
    if (capture == nullptr) return;
    // Replaying through put() lets captures nest. The counts are added to the enclosing one, so a
    // capture holding 1 action that receives 2 more reports 3.
    for (unsigned char byte : capture->bytes) put(byte);
    if (!g_captures.empty()) {
        g_captures.back().actions += capture->actions;
        g_captures.back().repaints += capture->repaints;
    }
}

void CODESYSTEQWRITER_emitInitContainer(const char *name, const char *value) {
    writeSourceToDest(VadDest{name, VT_CO}, VadSource{value, VT_STRING}, 4);
}

// --- Selection buttons --------------------------------------------------------------------------------

void CODESYSTEQWRITER_writeTransparentButton(VadObject *object, int index) {
    if (object == nullptr) return;
    writeButton(object, object->x, object->y, object->width, object->height, "WREL.selectObj", index, false);
}

void CODESYSTEQWRITER_writeSettingsButton(VadObject *object, int index) {
    if (object == nullptr) return;
    // Takes the object's position but not its size.
    writeButton(object, object->x, object->y, kEventSize, kEventSize, "openConfigDlg", index, true);
}

void CODESYSTEQWRITER_putPrefixToPPOName(char *, int) {}
void CODESYSTEQWRITER_removePrefixFromPPOName(char *) {}

namespace {

// Declared ahead because writeExpression() and writeLogic() call each other for nested conditions.
void writeLogic(const CoLogicCondition *condition, int depth);

// One operand of a logic condition by its kind; an unknown kind or a
// missing record is the empty operand.
void writeExpression(uint32_t kind, const void *operand, int depth) {
    writeMultibyte(kExpressionFlags);
    if (kind == CO_OPERAND_COMPARISON && operand != nullptr) {
        const CoCondition *c = static_cast<const CoCondition *>(operand);
        writeMultibyte(1);
        writeMultibyte(kConditionFlags);
        writeMultibyte(c->op);
        writeTextInfo(c->type1, c->text1, c->index1);
        writeTextInfo(c->type2, c->text2, c->index2);
    } else if (kind == CO_OPERAND_LOGIC && operand != nullptr && depth < CO_MAX_NESTING) {
        writeMultibyte(2);
        writeLogic(static_cast<const CoLogicCondition *>(operand), depth + 1);
    } else {
        writeMultibyte(0);
    }
}

void writeLogic(const CoLogicCondition *condition, int depth) {
    const uint32_t op = condition != nullptr ? condition->op : 0;
    // The operator is unsigned in memory; without the cap a large one would turn negative and be
    // refused or taken for the -1 form.
    writeConditionHeader(static_cast<int>(op > 0x7FFFFFFF ? 0x7FFFFFFF : op));
    if (condition == nullptr || op == CO_LOGIC_ALWAYS) {
        // A missing condition is written as logic 0, which needs one operand, so an empty
        // expression completes it.
        if (condition == nullptr) writeExpression(CO_OPERAND_NONE, nullptr, depth);
        return;
    }
    writeExpression(condition->kind1, condition->operand1, depth);
    // Operators 0 and 3 take a single operand, and writing a second would shift everything after
    // it in the page.
    if (op != 0 && op != 3) writeExpression(condition->kind2, condition->operand2, depth);
}

} // namespace

void CODESYSTEQWRITER_saveMPainter(int handle, const VadObject *, const MPainter *mpainter) {
    // Writes only the body; the painter header must already be in the page. The records go out
    // directly, so they do not raise the counters of an open capture.
    if (!handleOfPage(handle)) return;
    writeMultibyte(kBodyFlags);
    writeMultibyte(0);
    // A missing array counts as empty whatever its stored count says, which keeps the written
    // number equal to the records that follow.
    const int actions = mpainter != nullptr && mpainter->actions != nullptr ? mpainter->nActions : 0;
    writeMultibyte(actions);
    for (int i = 0; i < actions; ++i) {
        const RmaAction &action = mpainter->actions[i];
        writeMultibyte(kActionFlags);
        writeMultibyte(action.trigger);
        writeMultibyte(action.kind);
        writeInfo(&action.destination);
        writeInfo(&action.source);
        const int params = action.params != nullptr ? action.paramCount : 0;
        writeMultibyte(params);
        for (int p = 0; p < params; ++p) writeInfo(&action.params[p]);
        // Nesting starts at 1 here and grows with each inner logic condition until the limit in
        // writeExpression().
        writeLogic(&action.condition, 1);
    }
    const int repaints = mpainter != nullptr && mpainter->repaints != nullptr ? mpainter->nRepaints : 0;
    writeMultibyte(repaints);
    for (int i = 0; i < repaints; ++i) {
        const RrpRepaint &repaint = mpainter->repaints[i];
        writeMultibyte(kRepaintFlags);
        writeMultibyte(repaint.kind);
        writeInfo(&repaint.source);
        writeLogic(&repaint.condition, 1);
    }
    writeMultibyte(0);
}
