/*
 * Reads a page byte by byte and turns it into drawing defaults, painters and view sizes.
 * vadFileReader takes the version first, because many readers choose their layout by the global
 * EditorVersion, then hands each element code to readElement until the data ends or
 * Pevrix.vad_errno becomes nonzero. Unwanted content is still consumed, since elements carry no
 * common length and a miscounted byte would misplace the next code. readPair scales coordinates by
 * the stretch factors while reading. The functions for painters work later, on the value sources
 * that loadInfoFromFile filled.
 */
#include "editor/runtime/teqif.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/rectangle.h"
#include "editor/runtime/container.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_vm.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int32_t EditorVersion = 103;
uint8_t PLCId;
uint8_t loadingLayerVad;
float vadDisplayFactorX = 1.0f;
float vadDisplayFactorY = 1.0f;
int16_t dlg_x;
int16_t dlg_y;
int16_t dlg_width;
int16_t dlg_height;
int16_t keypad_width;
int16_t keypad_height;
uint32_t vadEndOfData;

namespace {

// Debug flag of the reader's traces.
constexpr uint32_t kTraceReader = 32;
// Value texts of sources: 256 bytes and the terminator.
constexpr int kValueSize = 257;

// One byte of the page, or -1 at the end of the data.
int getByte(int handle) {
    const int c = Korvid_fileGetc(handle);
    if (c < 0) {
        ++vadEndOfData;
        return -1;
    }
    return c & 0xFF;
}

// The three bytes red, green, blue of a colour; false at the end of data.
bool readColor(int handle, Color *color) {
    // The three initialisers run in the written order, so red is read first. It ends up in the low
    // byte: the bytes 0x10 0x20 0x30 give the colour 0x302010.
    const int r = getByte(handle), g = getByte(handle), b = getByte(handle);
    if (b < 0) return false;
    *color = static_cast<Color>(r) | static_cast<Color>(g) << 8 | static_cast<Color>(b) << 16;
    return true;
}

// The complete flag is needed because 0 is also a valid length, so the result alone cannot tell an
// empty string from the end of the data. The bytes 0x01 0x2C give 300.
uint16_t readUnsigned16(int handle, bool *complete) {
    const int high = getByte(handle), low = getByte(handle);
    *complete = low >= 0;
    return *complete ? static_cast<uint16_t>(high << 8 | low) : 0;
}

// Reads count bytes of a string: the first size - 1 into buffer (when
// given), terminated; the bytes actually read.
int readBytes(int handle, int count, char *buffer, int size) {
    // Bytes that do not fit are read and dropped, so the position always moves past them. With a
    // size of 32 and a count of 40, 31 bytes are stored, 9 are dropped and the result is 40. A
    // null buffer makes this a plain skip.
    int stored = 0, read = 0;
    for (; read < count; ++read) {
        const int c = getByte(handle);
        if (c < 0) break;
        if (buffer != nullptr && stored < size - 1) buffer[stored++] = static_cast<char>(c);
    }
    if (buffer != nullptr && size > 0) buffer[stored] = '\0';
    return read;
}

// Pages from version 105 on use the variable-length pairs and the flagged font record, and must
// close with an end element.
bool newPages() { return EditorVersion >= 105; }

// An unknown mode gives 1.0, which the adjust functions treat as nothing to do.
float factorOf(int mode) {
    switch (mode) {
    case 1: return vadDisplayFactorX;
    case 2: return vadDisplayFactorY;
    case 3: return std::min(vadDisplayFactorX, vadDisplayFactorY);
    case 4: return std::max(vadDisplayFactorX, vadDisplayFactorY);
    default: return 1.0f;
    }
}

// value x factor truncated toward zero and held within lo..hi.
double stretched(double value, float factor, double lo, double hi) {
    // The clamp comes before the caller's cast because converting an out-of-range double to an
    // integer is undefined. With factor 0.5, 101 becomes 50 and -101 becomes -50; with factor 2,
    // 30000 is held at 32767 for a 16-bit value.
    return std::clamp(std::trunc(value * static_cast<double>(factor)), lo, hi);
}

} // namespace

// --- Primitive readers ----------------------------------------------------------------

int32_t readMultibyteInt(int handle) {
    // The leading bits of the first byte tell how many bytes follow. Below 0x80 the byte is the
    // value itself; 10xxxxxx takes one more, 110xxxxx two and 1110xxxx three, with the x bits on
    // top. So 0x81 0x05 gives 1 * 256 + 5 = 261. A lone 0xFF stands for -1.
    const int first = getByte(handle);
    if (first < 0) {
        // Zero is also a legal value, so callers that must tell the two apart test vad_errno for
        // 2. It stays set until the next vadFileReader, and it ends that function's element loop.
        Pevrix.vad_errno = 2;
        return 0;
    }
    if (first == 0xFF) return -1;
    if (first < 0x80) return first;
    int more;
    uint32_t value;
    if ((first & 0xC0) == 0x80) {
        more = 1, value = static_cast<uint32_t>(first & 0x3F);
    } else if ((first & 0xE0) == 0xC0) {
        more = 2, value = static_cast<uint32_t>(first & 0x1F);
    } else if ((first & 0xF0) == 0xE0) {
        more = 3, value = static_cast<uint32_t>(first & 0x0F);
    } else {
        // Leads 0xF0 to 0xF7 hold no value bits: the number is the four bytes that follow. Leads
        // 0xF8 to 0xFE have their five bytes consumed and yield 0.
        more = (first & 0xF8) == 0xF0 ? 4 : 5, value = 0;
    }
    for (int i = 0; i < more; ++i) {
        const int c = getByte(handle);
        if (c < 0) {
            Pevrix.vad_errno = 2;
            return 0;
        }
        value = value << 8 | static_cast<uint32_t>(c);
    }
    return more == 5 ? 0 : static_cast<int32_t>(value);
}

int readPair(int handle, int16_t *x, int16_t *y) {
    int bytes[6];
    bytes[0] = getByte(handle);
    if (bytes[0] < 0) return 0;
    const int b = bytes[0];
    int count = 3;
    // The two top bits of the first byte select the length only in new pages; older pages use
    // three bytes whatever those bits are.
    if (newPages()) {
        if ((b & 0x40) != 0)
            count = (b & 0x80) != 0 ? 6 : 4;
        else
            count = (b & 0x80) != 0 ? 5 : 3;
    }
    for (int i = 1; i < count; ++i) {
        bytes[i] = getByte(handle);
        if (bytes[i] < 0) return 0;
    }
    int32_t vx, vy;
    // The long form packs 15 bits for each coordinate into four bytes, so neither exceeds 32767.
    // In the six-byte variant the last two bytes are consumed but do not enter the result.
    if (newPages() && (b & 0x40) != 0) {
        vx = (b & 0x3F) << 9 | bytes[1] << 1 | bytes[2] >> 7;
        vy = (bytes[2] & 0x7F) << 8 | bytes[3];
    } else {
        // The short form packs 11 bits for each coordinate. The bytes 0x05 0x01 0xE0 make
        // 0x0501E0, which is x = 160 and y = 480.
        const int32_t v = (b & 0x3F) << 16 | bytes[1] << 8 | bytes[2];
        vx = v >> 11 & 0x7FF;
        vy = v & 0x7FF;
        if (newPages() && (b & 0x80) != 0) {
            // An extension byte adds seven bits above the 11 and a sign in its top bit. A low part
            // of 100 with the extension 0x81 gives 100 + 2048 = 2148, negated to -2148. The cap at
            // 32767 keeps the later cast to 16 bits exact.
            auto extend = [](int32_t value, int ext) {
                value = std::min<int32_t>((value & 0x7FF) + ((ext & 0x7F) << 11), 32767);
                return (ext & 0x80) != 0 ? -value : value;
            };
            vx = extend(vx, bytes[3]);
            vy = extend(vy, bytes[4]);
        }
    }
    int16_t px = static_cast<int16_t>(vx), py = static_cast<int16_t>(vy);
    // Scaling happens here, once, so whatever takes its coordinates from readPair holds display
    // units and must not apply the factors again.
    VAD_adjustDim(&px, 1);
    VAD_adjustDim(&py, 2);
    if (x != nullptr) *x = px;
    if (y != nullptr) *y = py;
    return count;
}

int32_t ReadJavaInt(int handle) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = getByte(handle);
        if (c < 0) return 0;
        value = value << 8 | static_cast<uint32_t>(c);
    }
    return static_cast<int32_t>(value);
}

int readUTFString(int handle, char *buffer, int size) {
    bool complete;
    // The declared length is returned even if the data ended early or the buffer was smaller; a
    // shortfall is only reported. Callers must not use the result as the length of the stored
    // text.
    const int length = readUnsigned16(handle, &complete);
    if (readBytes(handle, length, buffer, size) < length)
        err_append(0, "Reading UTF string failed;\n \"%s\"\n", buffer != nullptr && size > 0 ? buffer : "");
    return length;
}

int readString(int handle, char *buffer, int size) {
    const int c = getByte(handle);
    const int length = c < 0 ? 0 : c;
    if (readBytes(handle, length, buffer, size) < length)
        err_append_int(0, "EOF in VadIF.readString() !\n unreached size %d bytes\n", length);
    return length;
}

int VAD_valueTextSize(int type) {
    // A PPO name is replaced in place by its longer TCR name later.
    return VM_hasTCR() != 0 && (type == 1 || type == 9) ? 2 * kValueSize : kValueSize;
}

int VAD_getByte(int handle) { return getByte(handle); }

int ReadUTF_Alloc(int handle, char **pointer, int type) {
    const int size = VAD_valueTextSize(type);
    char *buffer = static_cast<char *>(MU_alloc(static_cast<size_t>(size)));
    if (pointer != nullptr) *pointer = buffer;
    if (buffer == nullptr) {
        // Without a buffer the string is still consumed, so the next field is read from the right
        // place. The caller sees the failure by the null pointer, not by the returned length.
        bool complete;
        const int length = readUnsigned16(handle, &complete);
        readBytes(handle, length, nullptr, 0);
        return length;
    }
    // The limit stays at kValueSize even when the buffer is twice as large; the second half is
    // left for the longer name written later.
    return readUTFString(handle, buffer, kValueSize);
}

void dumpUTF(int handle) { readUTFString(handle, nullptr, 0); }
void dumpString(int handle) { readString(handle, nullptr, 0); }
void readFloat(int handle) { readBytes(handle, 4, nullptr, 0); }

int skipExtraParameters(int handle) {
    const int32_t count = readMultibyteInt(handle);
    // A count of 0 or -1 skips the loop. Each entry is an id, a length and that many bytes, none
    // of which are interpreted.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = readMultibyteInt(handle);
        // readMultibyteInt also returns 0 when the data ends, so this test stops at a cut block as
        // well as at an invalid id.
        if (id == -1 || id == 0) return -1;
        const int32_t length = readMultibyteInt(handle);
        if (length < 0 || Pevrix.vad_errno == 2) return -1;
        if (readBytes(handle, length, nullptr, 0) < length) return -1;
    }
    return Pevrix.vad_errno == 2 ? -1 : 0;
}

FontEntry *loadFont(int handle, int form) {
    char name[32];
    int style, size;
    // Form 11 stores name, style byte and size byte. The other form starts with flags: the low
    // four bits are the style, 0x10 marks a name with a two-byte length, and 0x40 marks an extra
    // block after the name.
    if (form == 11) {
        readString(handle, name, sizeof name);
        style = getByte(handle);
        size = getByte(handle);
        if (size < 0) {
            Pevrix.vad_errno = 1;
            return nullptr;
        }
        if (style > 3) style = 0;
    } else {
        const int32_t flags = readMultibyteInt(handle);
        size = readMultibyteInt(handle);
        if ((flags & 0x10) != 0)
            readUTFString(handle, name, sizeof name);
        else
            readString(handle, name, sizeof name);
        if ((flags & 0x40) != 0 && skipExtraParameters(handle) != 0) {
            Pevrix.vad_errno = 1;
            return nullptr;
        }
        style = flags & 15;
    }
    int32_t scaled = size;
    // The size follows the vertical factor before the lookup, so the font table is asked for the
    // size as displayed: 12 at factor 1.5 becomes 18.
    VAD_adjustIntDim(&scaled, 2);
    FontEntry *font = FO_findCorrespondingFont(name, style, scaled);
    if (font != nullptr && (style & (FO_STYLE_UNDERLINE | FO_STYLE_STRIKEOUT)) != 0 && font->style != style) {
        // The table gave another style (full, or pages only converted): the
        // page's style is kept in a copy of its own.
        auto *own = static_cast<FontEntry *>(MU_allocRecord(sizeof(FontEntry)));
        // If no record can be allocated, the shared entry is returned with the style it has. It
        // must not be changed in place, because other users of the table may hold it.
        if (own != nullptr) {
            *own = *font;
            own->style = static_cast<int16_t>(style);
            font = own;
        }
    }
    return font;
}

void dumpFont(int handle) {
    // Follows the same two layouts as loadFont, chosen by version instead of by element code, and
    // must consume exactly the same bytes.
    if (newPages()) {
        const int32_t flags = readMultibyteInt(handle);
        readMultibyteInt(handle);
        if ((flags & 0x10) != 0)
            dumpUTF(handle);
        else
            dumpString(handle);
        if ((flags & 0x40) != 0) skipExtraParameters(handle);
    } else {
        dumpString(handle);
        readBytes(handle, 2, nullptr, 0);
    }
}

int loadInfoFromFile(int handle, VadInfo *info) {
    if (info == nullptr) return 0;
    // Clearing first means that a failed read leaves a null pointer in the union rather than a
    // stray one. The index is then set to -1 because 0 is a valid index.
    std::memset(info, 0, sizeof *info);
    info->index = -1;
    const int32_t flags = readMultibyteInt(handle);
    if (Pevrix.vad_errno == 2) return 0;
    info->flags = static_cast<uint8_t>(flags);
    if ((flags & 0x40) != 0 && skipExtraParameters(handle) != 0) return 0;
    if (EditorVersion == 99) {
        // The type follows the text: room for a PPO's formatted name.
        char *text = nullptr;
        ReadUTF_Alloc(handle, &text, 1);
        const int type = getByte(handle);
        if (text == nullptr || type < 0) return 0;
        info->type = static_cast<uint8_t>(type);
        info->value.text = text;
        return 1;
    }
    const int typeByte = getByte(handle);
    if (typeByte < 0) return 0;
    // The low seven bits are the type. The top bit only announces an index after the value, so it
    // is tested again below on the unmasked byte.
    info->type = static_cast<uint8_t>(typeByte & 0x7F);
    if (info->type == VI_TYPE_COLOR) {
        if (!readColor(handle, &info->value.color)) return 0;
    } else if (info->type == VI_TYPE_FONT) {
        info->value.font = loadFont(handle, newPages() ? 32 : 11);
        if (info->value.font == nullptr) return 0;
    } else if (!(info->type == 0 && EditorVersion == 100 && PLCId == 0)) {
        // Version 100 pages with PLCId 0 store no text for type 0, so nothing is read and the text
        // pointer stays null. currentText copes with that null.
        bool complete;
        // The length is read first so that a truncated text is seen.
        char *text = nullptr;
        ReadUTF_Alloc(handle, &text, info->type);
        if (text == nullptr) return 0;
        info->value.text = text;
        (void)complete;
    }
    if ((typeByte & 0x80) != 0) {
        // Version 104 wrote a four-byte number here. It is consumed and dropped, so index keeps
        // its -1.
        if (EditorVersion == 104) {
            ReadJavaInt(handle);
        } else {
            const int32_t index = readMultibyteInt(handle);
            if (Pevrix.vad_errno == 2) return 0;
            info->index = static_cast<int16_t>(index);
        }
    }
    return 1;
}

int readUTF8(int handle, int *counter) {
    const int lead = getByte(handle);
    if (lead < 0) return -1;
    if (counter != nullptr) ++*counter;
    int more;
    int32_t code;
    if (lead < 0x80) return lead;
    // The lead byte gives the count of following bytes, and each of them adds six bits. The bytes
    // 0xC3 0xA9 give 3 * 64 + 41 = 233. The counter advances for the bytes consumed even when the
    // character turns out to be cut.
    if ((lead & 0xE0) == 0xC0) {
        more = 1, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3, code = lead & 0x07;
    } else {
        return -1;
    }
    for (int i = 0; i < more; ++i) {
        const int c = getByte(handle);
        if (c < 0) return -1;
        if (counter != nullptr) ++*counter;
        code = code << 6 | (c & 0x3F);
    }
    return code;
}

// --- Stretch factors ------------------------------------------------------------------

void VAD_setFactor(int axis, float factor) {
    if (!std::isfinite(factor) || factor <= 0.0f) return;
    if (axis == 0 || axis == 1) vadDisplayFactorX = factor;
    if (axis == 0 || axis == 2) vadDisplayFactorY = factor;
}

// Axis 0 returns the horizontal factor, so a caller that must restore both has to save axis 1 and
// axis 2 separately.
float VAD_getFactor(int axis) { return axis == 2 ? vadDisplayFactorY : vadDisplayFactorX; }

int VAD_isStretchFactor(int axis) {
    switch (axis) {
    case 0: return vadDisplayFactorX != 1.0f || vadDisplayFactorY != 1.0f ? 1 : 0;
    case 1: return vadDisplayFactorX != 1.0f ? 1 : 0;
    case 2: return vadDisplayFactorY != 1.0f ? 1 : 0;
    default: return 0;
    }
}

void VAD_adjustDim(int16_t *value, int mode) {
    const float factor = factorOf(mode);
    if (value == nullptr || factor == 1.0f) return;
    *value = static_cast<int16_t>(stretched(*value, factor, -32768.0, 32767.0));
}

void VAD_adjustIntDim(int32_t *value, int mode) {
    const float factor = factorOf(mode);
    if (value == nullptr || factor == 1.0f) return;
    *value = static_cast<int32_t>(stretched(*value, factor, -2147483648.0, 2147483647.0));
}

// --- Values for painters --------------------------------------------------------------

FontEntry *getFontFromString(const char *text) {
    // The limit of 45 characters makes the copy below fit: the name part is shorter than the text,
    // and name has 46 bytes with the terminator.
    if (text == nullptr || std::strlen(text) > 45) return nullptr;
    const char *comma = std::strchr(text, ',');
    if (comma == nullptr) return nullptr;
    char name[46];
    const size_t nameLength = static_cast<size_t>(comma - text);
    std::memcpy(name, text, nameLength);
    name[nameLength] = '\0';
    // Style and size, separated by blanks or commas.
    long numbers[2];
    int found = 0;
    // Stops after two numbers, so anything behind the size is ignored. "Sans,1,12" gives style 1
    // and size 12; "Sans,bold,12" fails because strtol finds no digits to consume.
    for (const char *p = comma + 1; *p != '\0' && found < 2;) {
        if (*p == ' ' || *p == ',' || *p == '\t') {
            ++p;
            continue;
        }
        char *end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p) return nullptr;
        numbers[found++] = n;
        p = end;
    }
    if (found < 2) return nullptr; // no size
    const long style = numbers[0], size = numbers[1];
    if (style < 0 || style > 3 || size <= 0 || size > 32767) return nullptr;
    int32_t scaled = static_cast<int32_t>(size);
    VAD_adjustIntDim(&scaled, 2);
    return FO_findCorrespondingFont(name, static_cast<int>(style), scaled);
}

namespace {
// The source's current text into buffer (256 bytes); false when empty.
bool currentText(const VadInfo *info, char *buffer) {
    buffer[0] = '\0';
    // A null text counts as empty. RW_readSource fills the buffer according to the type, so this
    // must be called only for text sources; for colours and fonts the union holds something else.
    if (info->value.text == nullptr) return false;
    RW_readSource(buffer, info->value.text, info->type);
    return buffer[0] != '\0';
}
} // namespace

FontEntry *getFontInfo(const VadInfo *info) {
    if (info == nullptr) return nullptr;
    // A font source returns the entry stored at load time; its size was already scaled by
    // loadFont. A text is evaluated and scaled at every call.
    if (info->type == VI_TYPE_FONT) return info->value.font;
    char text[256];
    return currentText(info, text) ? getFontFromString(text) : nullptr;
}

// Zero is returned on failure, and it is also the colour black; callers cannot tell the two apart.
Color getColorInfo(const VadInfo *info) {
    if (info == nullptr) return 0;
    if (info->type == VI_TYPE_COLOR) return info->value.color;
    if (info->type == VI_TYPE_FONT) return 0;
    char text[256];
    Color color = 0;
    if (currentText(info, text) && getColorFromString(&color, text) != 0) return color;
    return 0;
}

int getFloatInfo(const VadInfo *info, double *value) {
    if (info == nullptr || value == nullptr || info->type == VI_TYPE_COLOR || info->type == VI_TYPE_FONT) return 0;
    char text[256];
    if (!currentText(info, text)) return 0;
    // "%lf" in the C locale: blanks, a sign, the longest number; NaN and
    // infinity count as no number.
    const char *p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are taken off by
    // hand first. Text behind the number does no harm: " +12.5 bar" gives 12.5.
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    double number = 0;
    const auto [end, error] = std::from_chars(p, p + std::strlen(p), number);
    if (error != std::errc() || end == p || !std::isfinite(number)) return 0;
    *value = negative ? -number : number;
    return 1;
}

// --- Page -----------------------------------------------------------------------------

namespace {

void skipPairs(int handle, int count) {
    for (int i = 0; i < count; ++i)
        if (readPair(handle, nullptr, nullptr) == 0) return;
}

// Element 16: the page size.
void readPageSize(int handle) {
    // The factors must be reset before readPair below, because it already scales the size it
    // returns. Only the main page does this, and a scale factor in force or an ITQ load keeps the
    // factors as they are.
    if (loadingLayerVad == 0 && CO_isITQloading() == 0 && !(Pevrix.scaleFactorInForce > 0.0f)) {
        vadDisplayFactorX = 1.0f;
        vadDisplayFactorY = 1.0f;
    }
    int16_t width = 0, height = 0;
    if (readPair(handle, &width, &height) == 0) return;
    if (loadingLayerVad == 0) {
        G_SetSize(width, height);
    } else if (loadingLayerVad == 255) {
        dlg_width = width;
        dlg_height = height;
        int16_t ox = 0, oy = 0;
        // Only a keypad is placed at requested coordinates, which are scaled like the page itself;
        // other dialogs start at 0,0.
        if (vm_openDialogBoxRequired == 102) {
            keypad_width = width;
            keypad_height = height;
            ox = keypadCoord[0];
            oy = keypadCoord[1];
            VAD_adjustDim(&ox, 1);
            VAD_adjustDim(&oy, 2);
        }
        dlg_x = ox;
        dlg_y = oy;
        // Grows the view so that the dialog fits, and never shrinks it. For a view of 800 x 600
        // and a keypad of 300 x 200 at 600,100 the new size is 900 x 600.
        if (ox + width > vadWidth || oy + height > vadHeight)
            G_SetSize(std::max(vadWidth, ox + width), std::max(vadHeight, oy + height));
    }
}

// Element 22: the background colour.
void readBackground(int handle) {
    Color color = 0;
    if (!readColor(handle, &color)) return;
    if (loadingLayerVad == 0) {
        if (CO_isITQloading() == 0) G_SetBackGroundColor(color);
    } else if (loadingLayerVad == 255) {
        // Uses the dialog size left by element 16, which therefore has to come earlier in the
        // page. vadFileReader zeroes that size at the start of each page.
        if (vadWidth < dlg_width || vadHeight < dlg_height)
            G_SetSize(std::max<int>(vadWidth, dlg_width), std::max<int>(vadHeight, dlg_height));
        // Created before the dialog's painters, so it lies behind them.
        const int16_t box[4] = {0, 0, dlg_width, dlg_height};
        RC_createRectangle(box, color, color);
    }
}

// Element 31: the default line width.
void readLineWidth(int handle, VadDefaults *defaults) {
    const int c = getByte(handle);
    if (c < 0) return;
    int32_t width = c;
    if (width != 0) {
        // A visible line must stay visible: width 1 at factor 0.5 truncates to 0 and is lifted
        // back to 1. A stored width of 0 is left at 0.
        VAD_adjustIntDim(&width, 3);
        if (width == 0) width = 1;
    }
    defaults->lineWidth = static_cast<uint8_t>(std::clamp(width, 0, 255));
}

// One element after its code byte.
void readElement(int handle, int code, VadDefaults *defaults) {
    // Each case must consume exactly the bytes of its element. Codes 1 to 6, 11 and 30 to 32 only
    // change the defaults, which PA_loadPainter receives for the painters that come after them.
    switch (code) {
    case 1: defaults->flags = static_cast<uint8_t>(defaults->flags & ~OB_FLAG_BORDER); break;
    case 2: defaults->flags |= OB_FLAG_BORDER; break;
    case 3: readColor(handle, &defaults->lineColor); break;
    case 4: defaults->flags = static_cast<uint8_t>(defaults->flags & ~OB_FLAG_FILLED); break;
    case 5: defaults->flags |= OB_FLAG_FILLED; break;
    case 6: readColor(handle, &defaults->fillColor); break;
    case 7:
    case 8:
    case 10: skipPairs(handle, 2); break;
    // The element starts with a four-byte count of which the low 16 bits are used; that many pairs
    // follow.
    case 9: skipPairs(handle, ReadJavaInt(handle) & 0xFFFF); break;
    case 11:
    case 32: {
        FontEntry *font = loadFont(handle, code);
        // When no font results, the previous default font stays in use.
        if (font != nullptr) defaults->font = font;
        break;
    }
    case 12:
    case 13:
        skipPairs(handle, 1);
        dumpString(handle);
        break;
    case 14:
    case 15:
    case 17:
    case 18:
    case 19:
        skipPairs(handle, 2);
        dumpString(handle);
        break;
    case 16: readPageSize(handle); break;
    case 20:
        skipPairs(handle, 2);
        readFloat(handle);
        readFloat(handle);
        skipPairs(handle, 2);
        VM_registerGroupStart();
        break;
    case 21: VM_registerGroupEnd(); break;
    case 22: readBackground(handle); break;
    case 23: PA_loadPainter(handle, defaults); break;
    case 24:
        skipPairs(handle, 3);
        dumpString(handle);
        break;
    case 25:
        skipPairs(handle, 2);
        readBytes(handle, 2, nullptr, 0);
        dumpString(handle);
        break;
    case 27: PA_LoadLayerVad(handle); break;
    case 30: {
        const int c = getByte(handle);
        if (c >= 0) defaults->lineStyle = static_cast<uint8_t>(c);
        break;
    }
    case 31: readLineWidth(handle, defaults); break;
    case 33: readBytes(handle, 2, nullptr, 0); break;
    case 34:
        skipPairs(handle, 1);
        dumpUTF(handle);
        break;
    // The end element. Only 35 followed by 255 gives the code that vadFileReader accepts as a
    // proper end; any other byte, or none, leaves -35 and the load fails.
    case 35: Pevrix.vad_errno = getByte(handle) == 255 ? 255 : -35; break;
    case 36:
        if (skipExtraParameters(handle) != 0) Pevrix.vad_errno = 1;
        break;
    case 37:
        err_append(0, "Failed to parse VAD file,\n due to unknown Manufacturer ID\n", nullptr);
        Pevrix.vad_errno = -3;
        break;
    default:
        // The length of an unknown element cannot be known, so reading on would take its content
        // for codes. The error ends the loop.
        err_append_int(0, "Parsing VAD file failed,\n unknown element: H'%.2X\n", code);
        Pevrix.vad_errno = 1;
        break;
    }
}

} // namespace

int vadFileReader(int handle) {
    Pevrix.vad_errno = 0;
    dlg_x = dlg_y = dlg_width = dlg_height = 0;
    // Must be read before anything else, since the layout of the pairs, fonts and value sources
    // that follow depends on it.
    EditorVersion = readMultibyteInt(handle);
    if (EditorVersion < 99 || EditorVersion > 255) {
        if (EditorVersion == -1) {
            err_append(0, "VAD file is empty, \"%s\"\n", VM_getLoadingFileName());
        } else {
            err_append_int(0, "Parsing VAD file failed,\n invalid editor version: %d\n", EditorVersion);
            if (Pevrix.vad_errno != 0) err_append_int(0, " vad_errno: %d\n", Pevrix.vad_errno);
        }
        return -1;
    }
    VadDefaults *defaults = newDefaultObject();
    if (defaults == nullptr) return -1;
    OB_CRITICAL_ENTER_LOADING_VAD();
    // readElement has no result; it ends the loop by setting vad_errno. Running out of data
    // between two elements ends it too, with vad_errno still 0.
    while (Pevrix.vad_errno == 0) {
        const int code = getByte(handle);
        if (code < 0) break;
        readElement(handle, code, defaults);
    }
    MU_free(defaults);
    OB_CRITICAL_EXIT_LOADING_VAD();
    // From version 105 on a page must say that it is complete: 255 is the good end and becomes 0,
    // while data that simply stops becomes -1. For older pages the plain end of the data is the
    // normal one.
    if (EditorVersion >= 105) {
        if (Pevrix.vad_errno == 255)
            Pevrix.vad_errno = 0;
        else if (Pevrix.vad_errno == 0)
            Pevrix.vad_errno = -1;
    }
    if ((debug_flags & kTraceReader) != 0) log_append_int(0, "### Nr. of panters: %d\n\n", OB_HowManyObjects());
    if (Pevrix.vad_errno != 0) {
        err_append(Pevrix.vad_errno, "Failed to load VAD file:\n %s\n", VM_getLoadingFileName());
        return -1;
    }
    return 0;
}
