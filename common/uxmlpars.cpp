// Streaming XML scanner. One source for both builds: the server's build
// (VARN_SERVER_BUILD) stores single-byte and UTF-8 input as read and skips a
// declaration up to its first '>'; the editor library's build decodes UTF-8,
// decodes entities, converts single-byte text through a code-page map and
// skips any declaration up to the next "-->".
#include "common/uxmlpars.h"

#include "common/services.h"
#include "common/stringcmp.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kEnd = -1;
constexpr int kNone = -1;       // no unit read ahead
constexpr int kEndAhead = -2;   // the input ended after a lone high surrogate
constexpr int kReplacement = '?';

// Codes of the step that finds the next markup.
enum : int {
    kCharData = 0,
    kOpenTag = 1,
    kCloseTag = 2,
    kEmptyTag = 3,
    kCData = 4,
    kStop = -1,
};

bool isXmlBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isHighSurrogate(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

int utf8Length(int u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4; }

// What one scan keeps beyond the context: a UTF-16 unit read ahead after a
// lone high surrogate (the context's one put-back place may be taken by then)
// and, in the editor library's build, the buffer that converted texts are
// written into, taken at the first conversion.
struct Scanner {
    UxmlContext *ctx;
    int pendingUnit = kNone;
#ifndef VARN_SERVER_BUILD
    char *converted = nullptr;
    size_t convertedSize = 0;
    bool convertFailed = false;
#endif
    explicit Scanner(UxmlContext *c) : ctx(c) {}
    Scanner(const Scanner &) = delete;
    Scanner &operator=(const Scanner &) = delete;
    ~Scanner() {
#ifndef VARN_SERVER_BUILD
        std::free(converted);
#endif
    }
};

int readRaw(Scanner &sc) {
    int b = sc.ctx->readByte(sc.ctx);
    return b < 0 ? kEnd : (b & 0xFF);
}

// Ends the scan at the end of the input (or of a readable sequence).
int ended(Scanner &sc) {
    sc.ctx->status = 1;
    return kEnd;
}

// The byte-order mark decides the encoding at the first read; answers the
// first byte of the text.
int decideEncoding(Scanner &sc, int b) {
    UxmlContext *ctx = sc.ctx;
    ctx->encoding = 0;
    if (b != 0xEF && b != 0xFE && b != 0xFF) return b;
    int b2 = readRaw(sc);
    if (b == 0xFF && b2 == 0xFE) {
        ctx->encoding = 2;
        return readRaw(sc);
    }
    if (b == 0xFE && b2 == 0xFF) {
        ctx->encoding = 3;
        return readRaw(sc);
    }
    if (b == 0xEF && b2 == 0xBB) {
        if (readRaw(sc) == 0xBF) {
            ctx->encoding = 1;
            return readRaw(sc);
        }
        return b; // not a mark: its second and third bytes are lost
    }
    ctx->pushback = b2;
    return b;
}

// A 16-bit unit whose first byte is b; -1 when the input ends inside it.
int readUnit(Scanner &sc, int b) {
    if (b < 0) return kEnd;
    int b2 = readRaw(sc);
    if (b2 < 0) return kEnd;
    return sc.ctx->encoding == 2 ? b | (b2 << 8) : (b << 8) | b2;
}

// One UTF-16 character: a high surrogate takes the low one that follows it;
// an unpaired surrogate becomes '?', and a unit read after a lone high one
// is kept for the next read.
int utf16Char(Scanner &sc, int b) {
    int u;
    if (sc.pendingUnit == kEndAhead) return ended(sc);
    if (sc.pendingUnit >= 0) {
        u = sc.pendingUnit;
        sc.pendingUnit = kNone;
    } else {
        u = readUnit(sc, b);
        if (u < 0) return ended(sc);
    }
    if (isLowSurrogate(u)) return kReplacement;
    if (!isHighSurrogate(u)) return u;
    int low = readUnit(sc, readRaw(sc));
    if (low >= 0 && isLowSurrogate(low)) return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    sc.pendingUnit = low >= 0 ? low : kEndAhead;
    return kReplacement;
}

#ifndef VARN_SERVER_BUILD
// One UTF-8 sequence led by b; continuation bytes give their low six bits
// unchecked. A malformed lead ends the scan.
int decodeUtf8(Scanner &sc, int b) {
    if (b < 0x80) return b;
    if (b < 0xC0 || b >= 0xF8) return ended(sc);
    int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    int u = b & (0x7F >> (more + 1));
    while (more-- > 0) {
        int c = readRaw(sc);
        if (c < 0) return ended(sc);
        u = (u << 6) | (c & 0x3F);
    }
    return u;
}
#endif

// The next character of the input, decoded by the encoding; -1 at the end.
int UXML_getc(Scanner &sc) {
    UxmlContext *ctx = sc.ctx;
    if (ctx->encoding >= 2 && sc.pendingUnit != kNone) return utf16Char(sc, kEnd);
    int b = readRaw(sc);
    if (ctx->encoding == -1) b = decideEncoding(sc, b);
    if (b < 0) return ended(sc);
    switch (ctx->encoding) {
    case 0: return b;
#ifdef VARN_SERVER_BUILD
    case 1: return b; // UTF-8 passes through as bytes
#else
    case 1: return decodeUtf8(sc, b);
#endif
    default: return utf16Char(sc, b);
    }
}

// The put-back character, else the next one of the input.
int nextChar(Scanner &sc) {
    UxmlContext *ctx = sc.ctx;
    if (ctx->status != 0) return kEnd;
    int c = ctx->pushback;
    if (c < 0) return UXML_getc(sc);
    ctx->pushback = -1;
    return c;
}

// Whether characters are stored as the bytes read (else as UTF-8).
bool storesBytes(const Scanner &sc) {
#ifdef VARN_SERVER_BUILD
    return sc.ctx->encoding <= 1;
#else
    return sc.ctx->encoding <= 0;
#endif
}

// Takes one character and stores it into buffer (room bytes left); answers
// the bytes stored. A character that does not fit is lost.
int readEncodedCharExt(Scanner &sc, char *buffer, size_t room, int *character) {
    int c = nextChar(sc);
    if (character != nullptr) *character = c;
    if (c < 0 || room == 0) return 0;
    if (storesBytes(sc)) {
        buffer[0] = static_cast<char>(c);
#ifndef VARN_SERVER_BUILD
        if (c > 127) sc.ctx->nonAsciiSeen = 1;
#endif
        return 1;
    }
    int n = utf8Length(c);
    if (room < static_cast<size_t>(n)) return 0;
    unsigned char *p = reinterpret_cast<unsigned char *>(buffer);
    switch (n) {
    case 1: p[0] = static_cast<unsigned char>(c); break;
    case 2:
        p[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        p[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
    case 3:
        p[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        p[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        p[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
    default:
        p[0] = static_cast<unsigned char>(0xF0 | ((c >> 18) & 0x07));
        p[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        p[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        p[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
    }
    return n;
}

// Reads into a buffer of `size` bytes until a '>' is stored, the buffer is
// full or the input ends; the last byte stored becomes the terminator.
// Answers false when the last read stored nothing before the end.
bool readUpToGreater(Scanner &sc, char *buffer, size_t size) {
    size_t n = 0;
    int c = kEnd;
    int k = 0;
    for (;;) {
        k = readEncodedCharExt(sc, buffer + n, size - n, &c);
        n += static_cast<size_t>(k);
        if ((k > 0 && c == '>') || n >= size || c < 0) break;
    }
    buffer[n > 0 ? n - 1 : 0] = '\0';
    return k > 0 || sc.ctx->status != 0;
}

// A tag's text into tagText; answers the step's code.
int readTagText(Scanner &sc, int code) {
    UxmlContext *ctx = sc.ctx;
    if (!readUpToGreater(sc, ctx->tagText, sizeof ctx->tagText)) {
        ctx->status = UXML_MALFORMED_TAG;
        return UXML_MALFORMED_TAG;
    }
    if (code == kOpenTag) {
        size_t len = std::strlen(ctx->tagText);
        if (len > 0 && ctx->tagText[len - 1] == '/') return kEmptyTag;
    }
    return code;
}

void skipPast(Scanner &sc, int end) {
    int c;
    do {
        c = nextChar(sc);
    } while (c >= 0 && c != end);
}

#ifdef VARN_SERVER_BUILD
// A declaration other than CDATA ends at its first '>': what fits of it goes
// to declText, a longer one leaves its rest in the input.
void skipDeclaration(Scanner &sc) {
    UxmlContext *ctx = sc.ctx;
    std::memset(ctx->declText, 0, sizeof ctx->declText);
    readUpToGreater(sc, ctx->declText, sizeof ctx->declText - 2);
}
#else
// A declaration other than CDATA, comments included, ends at the next "-->".
void skipDeclaration(Scanner &sc) {
    int a = kEnd, b = kEnd, c = kEnd;
    while ((c = nextChar(sc)) >= 0) {
        if (a == '-' && b == '-' && c == '>') return;
        a = b;
        b = c;
    }
}
#endif

int UXML_findBeginTag(Scanner &sc) {
    static const char kCDataOpen[] = "[CDATA[";
    UxmlContext *ctx = sc.ctx;
    for (;;) {
        if (ctx->status != 0) return kStop;
        int c;
        do {
            c = nextChar(sc);
        } while (c >= 0 && isXmlBlank(c));
        if (c < 0) return kStop;
        if (c != '<') {
            ctx->pushback = c;
            return kCharData;
        }
        c = nextChar(sc);
        if (c < 0) return kStop;
        if (c == '?') {
            skipPast(sc, '>');
            continue;
        }
        if (c == '!') {
            int i = 0;
            while (i < 7 && (c = nextChar(sc)) == kCDataOpen[i]) ++i;
            if (i == 7) return kCData;
            if (c < 0) return kStop;
            skipDeclaration(sc);
            continue;
        }
        if (c == '/') return readTagText(sc, kCloseTag);
        ctx->pushback = c; // the tag text's first character
        return readTagText(sc, kOpenTag);
    }
}

void logTooLong(const UxmlContext *ctx) {
#ifdef VARN_SERVER_BUILD
    err_append(0, "UXML_scanContent Content is too long in XML file for tag name\n '%s'\n",
               ctx->tagText);
#else
    err_append(0, "Content is too long in XML file for tag name\n '%s'", ctx->tagText);
#endif
}

// Reads a run of character data, or a CDATA section, into contentBuffer.
// Answers false when the caller gave no buffer (the text is then dropped).
bool UXML_scanContent(Scanner &sc, bool cdata) {
    UxmlContext *ctx = sc.ctx;
    char none[1];
    const bool haveBuffer = ctx->contentBuffer != nullptr && ctx->contentSize > 0;
    char *buf = haveBuffer ? ctx->contentBuffer : none;
    const size_t size = haveBuffer ? ctx->contentSize : 0;
    size_t n = 0;
    [[maybe_unused]] unsigned long long readBytes = 0; // stored and dropped (server)
    int c = kEnd;
    if (!cdata) {
        for (;;) {
            int k = readEncodedCharExt(sc, buf + n, size - n, &c);
            if (c < 0) break;
            n += static_cast<size_t>(k);
            readBytes += static_cast<unsigned>(k > 0 ? k : utf8Length(c));
            if (c == '<') break;
        }
        if (c == '<') ctx->pushback = '<';
#ifdef VARN_SERVER_BUILD
        const bool tooLong = readBytes >= size;
#else
        const bool tooLong = n >= size;
#endif
        if (haveBuffer && tooLong) logTooLong(ctx);
        if (haveBuffer) buf[n > 0 ? n - 1 : 0] = '\0';
    } else {
        // The end is found on the characters read, so a section longer than
        // the buffer still ends at its "]]>".
        int last[3] = {kEnd, kEnd, kEnd};
        long long at[3] = {-1, -1, -1}; // where each was stored, -1 when dropped
        bool closed = false;
        for (;;) {
            int k = readEncodedCharExt(sc, buf + n, size - n, &c);
            if (c < 0) break;
            last[0] = last[1];
            last[1] = last[2];
            last[2] = c;
            at[0] = at[1];
            at[1] = at[2];
            at[2] = k > 0 ? static_cast<long long>(n) : -1;
            n += static_cast<size_t>(k);
            readBytes += static_cast<unsigned>(k > 0 ? k : utf8Length(c));
            if (last[0] == ']' && last[1] == ']' && last[2] == '>') {
                closed = true;
                break;
            }
        }
        if (haveBuffer) {
            // The first ']' of the mark ends the text; when it was dropped the
            // buffer is full.
            if (closed)
                buf[at[0] >= 0 ? static_cast<size_t>(at[0]) : size - 1] = '\0';
            else
                buf[n > 0 ? n - 1 : 0] = '\0';
        }
        if (closed) {
            skipPast(sc, '<');
            if (ctx->status == 0) ctx->pushback = '<';
        }
#ifdef VARN_SERVER_BUILD
        if (haveBuffer && readBytes >= size) logTooLong(ctx);
#endif
    }
    if (!haveBuffer) return false;
#ifndef VARN_SERVER_BUILD
    unsigned int length = static_cast<unsigned int>(std::strlen(buf));
    xml_decodeStr(buf, &length);
#endif
    return true;
}

// The text handed to a callback: in the editor library's build, single-byte
// text that held bytes above 127 is converted to UTF-8. Every text takes the
// flag, converted or not.
const char *callbackText(Scanner &sc, const char *text, bool convert) {
#ifdef VARN_SERVER_BUILD
    (void)sc;
    (void)convert;
    return text;
#else
    UxmlContext *ctx = sc.ctx;
    if (ctx->nonAsciiSeen == 0) return text;
    ctx->nonAsciiSeen = 0;
    if (!convert || text[0] == '\0') return text;
    if (sc.converted == nullptr && !sc.convertFailed) {
        // At most three UTF-8 bytes per byte, for content and tag texts alike.
        unsigned long long base = ctx->contentSize > UXML_TAG_SIZE ? ctx->contentSize : UXML_TAG_SIZE;
        unsigned long long bytes = 3 * base + 1;
        if (bytes <= 0x7FFFFFFF) sc.converted = static_cast<char *>(std::malloc(bytes));
        if (sc.converted == nullptr) {
            sc.convertFailed = true;
            return text;
        }
        sc.convertedSize = static_cast<size_t>(bytes);
    }
    if (sc.converted == nullptr) return text;
    int limit = static_cast<int>(sc.convertedSize - 1);
    int n = CDS_multibyteToUtf8(sc.converted, text, limit, ctx->codePageMap);
    if (n < 0) n = 0;
    if (n > limit) n = limit;
    sc.converted[n] = '\0';
    return sc.converted;
#endif
}

void call(UxmlTextFn fn, UxmlContext *ctx, const char *text) {
    if (fn != nullptr) fn(ctx, text);
}

} // namespace

void UXML_init(UxmlContext *context) {
    if (context == nullptr) return;
    std::memset(static_cast<void *>(context), 0, sizeof *context);
    context->pushback = -1;
    context->encoding = -1;
}

int UXML_parseFile(UxmlContext *ctx) {
    if (ctx == nullptr || ctx->readByte == nullptr) return 0;
    Scanner sc(ctx);
    int code = UXML_findBeginTag(sc);
    if (code == kCharData) return 0;
    // The document's first tag, as a rule the root's, reaches no callback.
    ctx->depth = 1;
    callbackText(sc, ctx->tagText, false);
    while (ctx->status == 0) {
        code = UXML_findBeginTag(sc);
        switch (code) {
        case kCharData:
        case kCData:
            if (UXML_scanContent(sc, code == kCData))
                call(ctx->onContent, ctx, callbackText(sc, ctx->contentBuffer, true));
            break;
        case kOpenTag:
            ++ctx->depth;
            call(ctx->onOpenTag, ctx, callbackText(sc, ctx->tagText, true));
            break;
        case kEmptyTag:
            ++ctx->depth;
            call(ctx->onOpenTag, ctx, callbackText(sc, ctx->tagText, true));
            call(ctx->onCloseTag, ctx, ctx->tagText);
            --ctx->depth;
            break;
        case kCloseTag:
            call(ctx->onCloseTag, ctx, callbackText(sc, ctx->tagText, false));
            --ctx->depth;
            break;
        default: break; // the status is now non-zero
        }
    }
    return ctx->status < 0 ? ctx->status : 0;
}

#ifndef VARN_SERVER_BUILD

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The byte a reference at r stands for, or -1 when it is left as it is.
int referenceByte(const char *r) {
    static const struct {
        const char *name;
        char value;
    } kNamed[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
    for (const auto &e : kNamed)
        if (prefixcmp(e.name, r)) return e.value;
    if (r[1] != '#') return -1;
    // Numbers count modulo 256, as far as their digits go.
    unsigned value = 0;
    if (r[2] == 'x' && hexValue(r[3]) >= 0) {
        const char *p = r + 3;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexValue(p[2]) >= 0) p += 2;
        for (; hexValue(*p) >= 0; ++p) value = (value * 16 + static_cast<unsigned>(hexValue(*p))) & 0xFF;
    } else if (isDigit(r[2])) {
        for (const char *p = r + 2; isDigit(*p); ++p) value = (value * 10 + static_cast<unsigned>(*p - '0')) & 0xFF;
    } else {
        return -1;
    }
    // A NUL would end the text inside it: such a reference stays.
    return value == 0 ? -1 : static_cast<int>(value);
}

} // namespace

void xml_decodeStr(char *text, unsigned int *length) {
    if (text == nullptr || length == nullptr || *length < 4) return;
    char *w = text;
    const char *r = text;
    while (*r != '\0') {
        if (*r == '&') {
            const char *semicolon = std::strchr(r + 1, ';');
            int value = semicolon != nullptr ? referenceByte(r) : -1;
            if (value >= 0) {
                *w++ = static_cast<char>(value);
                r = semicolon + 1;
                continue;
            }
        }
        *w++ = *r++;
    }
    *w = '\0';
    *length = static_cast<unsigned int>(w - text);
}

char *xml_strcat(char *destination, int size, const char *text) {
    if (destination == nullptr || size < 1) return destination;
    size_t pos = strnlen(destination, static_cast<size_t>(size));
    if (pos >= static_cast<size_t>(size)) pos = static_cast<size_t>(size) - 1;
    // The longest form (six bytes) and the terminator always fit.
    const long limit = static_cast<long>(size) - 8;
    for (; text != nullptr && *text != '\0' && static_cast<long>(pos) < limit; ++text) {
        const unsigned char c = static_cast<unsigned char>(*text);
        const char *form = nullptr;
        switch (c) {
        case '&': form = "&amp;"; break;
        case '<': form = "&lt;"; break;
        case '>': form = "&gt;"; break;
        case '\'': form = "&apos;"; break;
        case '"': form = "&quot;"; break;
        case '\n': form = "&#xA;"; break;
        case '\r': form = "&#xD;"; break;
        default: break;
        }
        char number[8];
        if (form == nullptr && c >= 128) {
            number[0] = '&';
            number[1] = '#';
            number[2] = static_cast<char>('0' + c / 100);
            number[3] = static_cast<char>('0' + c / 10 % 10);
            number[4] = static_cast<char>('0' + c % 10);
            number[5] = ';';
            number[6] = '\0';
            form = number;
        }
        if (form == nullptr) {
            destination[pos++] = static_cast<char>(c);
        } else {
            size_t n = std::strlen(form);
            std::memcpy(destination + pos, form, n);
            pos += n;
        }
    }
    destination[pos] = '\0';
    return destination + pos;
}

#endif // VARN_SERVER_BUILD
