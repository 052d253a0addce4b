// Code pages and UTF-8 (see codepage.h).
#include "common/codepage.h"

#include "common/services.h"
#include "common/stringcmp.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Code points of the bytes 0x80..0xFF and the enabled flag. Written by
// CP_init and the file loader while other threads may convert: atomics keep
// those reads defined.
std::atomic<std::uint16_t> g_map[128];
// While 0, the UTF-8 to single-byte conversions answer 0 without touching dst, and CP_ansiToUtf8
// copies its text unchanged.
std::atomic<int> g_enabled{0};

// Windows-1252 where it differs from ISO 8859-1 (bytes 0x80..0x9F); the
// five bytes it leaves unassigned keep their own values.
const struct {
    // Rows exist only for bytes that differ; CP_setDefaults lays them over an identity map.
    unsigned char byte;
    std::uint16_t codePoint;
} kWindows1252[] = {
    {0x80, 0x20AC}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026},
    {0x86, 0x2020}, {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160},
    {0x8B, 0x2039}, {0x8C, 0x0152}, {0x8E, 0x017D}, {0x91, 0x2018}, {0x92, 0x2019},
    {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014},
    {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A}, {0x9C, 0x0153},
    {0x9E, 0x017E}, {0x9F, 0x0178},
};

// b must be 0x80 or more, or the index is negative. Relaxed order suffices as each entry stands
// alone, but a conversion running during a load can meet old and new entries side by side.
std::uint16_t mapEntry(unsigned char b) { return g_map[b - 0x80].load(std::memory_order_relaxed); }

// One code point as 1 to 3 bytes; '?' for what cannot be written.
int encodeBmp(char *dst, long cp) {
    // Zero is refused because a NUL byte would end the text. The upper bound keeps the result
    // within 3 bytes, the width that callers size their buffers for.
    if (cp <= 0 || cp >= 0x10000) {
        dst[0] = '?';
        return 1;
    }
    int n = str_encodeUtf8(dst, static_cast<unsigned long>(cp));
    if (n == 0) { // a surrogate
        dst[0] = '?';
        n = 1;
    }
    return n;
}

// The UTF-8 form of one ANSI byte through the code page.
int encodeAnsiByte(char *dst, unsigned char b) {
    if (b < 0x80) {
        dst[0] = static_cast<char>(b);
        return 1;
    }
    return encodeBmp(dst, mapEntry(b));
}

// UTF-8 to a single-byte text; toByte answers 0 for no byte.
int utf8ToSingleByte(char *dst, const char *src, int size, int (*toByte)(int)) {
    // size includes the terminator. On this early exit dst is not even terminated, so callers must
    // look at the answer before using it.
    if (!g_enabled || dst == nullptr || src == nullptr || size < 1) return 0;
    int n = 0;
    const char *p = src;
    while (*p != '\0' && n < size - 1) {
        // Must start at 0 for each character, since getUnicodeFromUTF8 adds to the count rather
        // than setting it.
        int count = 0;
        int cp = getUnicodeFromUTF8(p, &count);
        char out;
        if (cp < 0) {
            out = '?';
            // Overrides the decoder's larger count: only one byte is dropped, so valid characters
            // behind a bad lead byte are not lost. Each bad byte gives its own '?'.
            count = 1;
        } else if (cp == 0) {
            out = '?'; // an overlong NUL never ends the text early
        } else if (cp < 0x80) {
            out = static_cast<char>(cp);
        } else {
            // With the default map, E2 82 AC decodes to 0x20AC and becomes the byte 0x80. A
            // character without a counterpart becomes '?', so one character always yields one
            // byte.
            int b = toByte(cp);
            out = b != 0 ? static_cast<char>(b) : '?';
        }
        dst[n++] = out; // never ahead of p: in place is safe
        p += count;
    }
    dst[n] = '\0';
    return n;
}

// Only code points from 0x80 arrive here, so 0 is free to mean that no byte fits.
int isoByte(int cp) { return cp <= 0xFF ? cp : 0; }

} // namespace

// --- Map and state ------------------------------------------------------------

void CP_setDefaults(void) {
    // The identity values must be stored before the table rows, which would otherwise be
    // overwritten.
    for (int k = 0; k < 128; ++k)
        g_map[k].store(static_cast<std::uint16_t>(0x80 + k), std::memory_order_relaxed);
    for (const auto &row : kWindows1252)
        g_map[row.byte - 0x80].store(row.codePoint, std::memory_order_relaxed);
}

void CP_init(void) {
    // The map is filled before the flag goes up, so that a first conversion does not meet an empty
    // map.
    CP_setDefaults();
    g_enabled = 1;
}

int CP_isEnabled(void) { return g_enabled; }

// Only the low 8 bits of b count, so a negative char value works too. While disabled, each byte
// answers its own value.
int CP_getUnicodeAt(int b) {
    unsigned char v = static_cast<unsigned char>(b & 0xFF);
    return v >= 0x80 && g_enabled ? mapEntry(v) : v;
}

// Searches the 128 upper bytes in order, so the lowest one wins when two map to the same code
// point. ASCII is not covered and normally answers 0: callers handle it first. The enabled flag is
// not consulted.
int CP_getAnsiChar(int u) {
    if (u <= 0) return 0;
    for (int b = 0x80; b <= 0xFF; ++b)
        if (mapEntry(static_cast<unsigned char>(b)) == u) return b;
    return 0;
}

#ifndef VARN_SERVER_BUILD
namespace {
// *value is set only when at least one digit was read. Text behind the number is ignored, so
// trailing blanks or a line end do no harm.
bool readHex(const char *text, unsigned long *value) {
    char *end = nullptr;
    unsigned long v = std::strtoul(text, &end, 16); // as "%x": blanks, sign, 0x
    if (end == text) return false;
    *value = v;
    return true;
}
} // namespace

int CP_loadSrvCodePageFile(const char *name) {
    // Loading the defaults first has two effects: a file that cannot be opened leaves a working
    // code page despite the -1, and bytes the file does not list keep their default.
    CP_init();
    if (name == nullptr) name = "";
    int handle = Korvid_fileOpen(name, "r");
    if (handle < 0) {
        log_append(0, "Codepage file not found!\n %s\n", name);
        return -1;
    }
    // The file layer converts lines through the code page while it is on.
    g_enabled = 0;
    if (LV_getDebugLevel() == 1) log_append(0, "Open Codepage File: %s\n", name);
    char line[512];
    char separator = '\0';
    int eof = 0;
    // The flag is tested only before a read, so a last line delivered together with the end of
    // file is still parsed.
    while (eof == 0) {
        Korvid_fileReadln(line, sizeof line, handle, &eof);
        if (line[0] == '#') continue;
        // The comment is cut off before the search for a separator, so a tab or comma inside it
        // cannot be taken for one.
        if (char *comment = std::strchr(line, '#')) *comment = '\0';
        if (separator == '\0') {
            // The first line holding a candidate fixes the separator for the rest of the file. A
            // tab takes precedence over ';' and that over ',', whatever their order in the line.
            for (char candidate : {'\t', ';', ','}) {
                if (std::strchr(line, candidate) != nullptr) {
                    separator = candidate;
                    break;
                }
            }
            if (separator == '\0') continue;
        }
        char *at = std::strchr(line, separator);
        // Later lines without the chosen separator are skipped, even if they hold another
        // candidate.
        if (at == nullptr) continue;
        *at = '\0';
        unsigned long byte = 0, codePoint = 0;
        // "80;20AC" stores 0x20AC at index 0. Rows for ASCII bytes, or with code points wider than
        // 16 bits, are passed over without a message and do not fail the load.
        if (readHex(line, &byte) && readHex(at + 1, &codePoint) && byte >= 0x80 && byte <= 0xFF &&
            codePoint <= 0xFFFF)
            g_map[byte - 0x80].store(static_cast<std::uint16_t>(codePoint),
                                     std::memory_order_relaxed);
    }
    Korvid_fileClose(handle);
    // Conversion is enabled again only after the file is closed, when the file layer no longer
    // needs it off.
    g_enabled = 1;
    return 0;
}
#endif

// --- ANSI to UTF-8 ------------------------------------------------------------

int CP_ansiToUtf8(char *dst, const char *src, int size) {
    if (dst == nullptr || src == nullptr || size < 1) return 0;
    if (!g_enabled) {
        // With dst equal to src the text is already in place and no copy is made.
        if (dst != src) safe_strncpy(dst, src, size);
        return static_cast<int>(std::strlen(dst));
    }
    // With size 8 the loop goes on while n is below 5: from 4, a 3-byte character ends at 7 and
    // the NUL takes the last byte. The output can outgrow the input, so dst must not overlap src
    // here.
    int n = 0;
    // Stops once size - 3 bytes are written: the widest character and the NUL
    // always fit; a size below 4 leaves only the terminator.
    for (const char *p = src; *p != '\0' && n < size - 3; ++p)
        n += encodeAnsiByte(dst + n, static_cast<unsigned char>(*p));
    dst[n] = '\0';
    return n;
}

// A null dst only measures: the whole text is walked and its UTF-8 length answered. map must have
// 128 entries for the bytes 0x80 to 0xFF; without one each byte is its own code point, as in
// Latin-1.
int CP_iconv_to_utf8(char *dst, const char *src, int size, const int *map) {
    if (src == nullptr) {
        if (dst != nullptr && size > 0) dst[0] = '\0';
        return 0;
    }
    if (dst != nullptr && size <= 0) return 0;
    int n = 0;
    char bytes[4];
    for (const char *p = src; *p != '\0'; ++p) {
        unsigned char b = static_cast<unsigned char>(*p);
        int k;
        if (b < 0x80) {
            bytes[0] = static_cast<char>(b);
            k = 1;
        } else {
            k = encodeBmp(bytes, map != nullptr ? map[b - 0x80] : b);
        }
        if (dst != nullptr) {
            // A character that does not fit whole is left out, so the output never ends inside a
            // sequence.
            if (n > size - k) break;
            std::memcpy(dst + n, bytes, static_cast<size_t>(k));
        }
        n += k;
        if (dst != nullptr && n >= size) break;
    }
    // An exact fit has no terminator: one 3-byte character with size 3 answers 3 and leaves no
    // NUL. Callers must compare the answer with size before using dst as a string.
    if (dst != nullptr && n < size) dst[n] = '\0';
    return n;
}

// dst needs 4 bytes: up to three for the character and one for the NUL. A value that cannot be
// written is stored as '?'.
int utf8_writeUnicodeToUtf8(char *dst, int u) {
    if (dst == nullptr) return 0;
    int n = encodeBmp(dst, u);
    dst[n] = '\0';
    return n;
}

// No size is passed, so nothing here can check that s has room for up to three more bytes. The
// answer is the number of bytes the character takes.
int utf8_insertUnicodeToUtf8(char *s, int u) {
    if (s == nullptr) return 0;
    char bytes[4];
    int n = utf8_writeUnicodeToUtf8(bytes, u);
    util_insertUtfChar(bytes, s);
    return n;
}

// --- UTF-8 to ANSI or Latin-1 -------------------------------------------------

int getUnicodeFromUTF8(const char *s, int *count) {
    // The end of the text answers 0 and leaves *count alone, so a loop that advances by the count
    // must test for NUL itself.
    if (s == nullptr || *s == '\0') return 0;
    unsigned char lead = static_cast<unsigned char>(*s);
    int length;
    long cp;
    if (lead < 0x80) {
        length = 1;
        cp = lead;
    } else if (lead < 0xC0) {
        // It cannot start a character; it is counted as one byte and answered with -1.
        length = -1; // a continuation byte
    } else if (lead < 0xE0) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead < 0xF0) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead < 0xF8) {
        length = 4;
        cp = lead & 0x07;
    } else {
        // No lead byte: four bytes are counted, but never past the end.
        int k = 1;
        while (k < 4 && s[k] != '\0') ++k;
        if (count != nullptr) *count += k;
        return -1;
    }
    if (length < 0) {
        if (count != nullptr) *count += 1;
        return -1;
    }
    // Each further byte adds its low six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC. Only a
    // NUL is tested for, not the form of the byte, and overlong forms are decoded too; the strict
    // test is sequenceAt.
    for (int k = 1; k < length; ++k) {
        if (s[k] == '\0') {
            // A sequence cut off by the end counts only the bytes present, so the caller lands on
            // the NUL and not behind it.
            if (count != nullptr) *count += k;
            return -1;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
    }
    if (count != nullptr) *count += length;
    return static_cast<int>(cp);
}

int CP_utf8ToAnsi(char *dst, const char *src, int size) {
    return utf8ToSingleByte(dst, src, size, CP_getAnsiChar);
}

int CP_utf8ToIso(char *dst, const char *src, int size) {
    return utf8ToSingleByte(dst, src, size, isoByte);
}

// --- Character helpers --------------------------------------------------------

#ifdef VARN_SERVER_BUILD
namespace {
inline unsigned char byteAt(const char *s, size_t i) { return static_cast<unsigned char>(s[i]); }
} // namespace

// In this build the character helpers work on bytes: a two-byte UTF-8 character counts as 2, and
// indexes and cut positions are byte offsets.
int utf8_getNrOfChar(const char *s) { return s != nullptr ? static_cast<int>(std::strlen(s)) : 0; }

int utf8_getCharAt(const char *s, int i) {
    if (s == nullptr || i < 0 || static_cast<size_t>(i) >= std::strlen(s)) return 0;
    return byteAt(s, static_cast<size_t>(i));
}

void utf8_cutStringAt(char *s, int n) {
    // A NUL beyond the text would change nothing in it.
    if (s != nullptr && n >= 0 && static_cast<size_t>(n) < std::strlen(s)) s[n] = '\0';
}
#else
int utf8_getNrOfChar(const char *s) {
    if (s == nullptr) return 0;
    int chars = 0;
    while (*s != '\0') {
        int count = 0;
        // Counting ends at the first invalid sequence, so the answer is the number of characters
        // before it.
        if (getUnicodeFromUTF8(s, &count) < 0) break;
        s += count;
        ++chars;
    }
    return chars;
}

int utf8_getCharAt(const char *s, int i) {
    // A text has never more characters than bytes, so an index at or past the byte length can be
    // refused without decoding.
    if (s == nullptr || i < 0 || static_cast<size_t>(i) >= std::strlen(s)) return 0;
    // Characters vary in width, so reaching number i means decoding all before it. An invalid one
    // on the way answers -1, and an index past the last character answers 0.
    for (int k = 0; k < i; ++k) {
        if (*s == '\0') return 0;
        int count = 0;
        if (getUnicodeFromUTF8(s, &count) < 0) return -1;
        s += count;
    }
    return getUnicodeFromUTF8(s, nullptr);
}

// n counts characters, so the cut never splits a sequence. With n of 0 or less the text becomes
// empty; with n beyond the end the NUL is written over itself.
void utf8_cutStringAt(char *s, int n) {
    if (s == nullptr) return;
    char *p = s;
    for (int k = 0; k < n && *p != '\0'; ++k) {
        int count = 0;
        getUnicodeFromUTF8(p, &count); // an invalid sequence is one character
        p += count;
    }
    *p = '\0';
}
#endif

// --- Strict UTF-8 test and mixed text (server) --------------------------------
#ifdef VARN_SERVER_BUILD
namespace {

inline bool isContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// message serves as the format and must hold exactly one %s for the text. Nothing is logged at
// debug level 0, since ordinary ANSI text lands here often.
void reject(const char *s, const char *message) {
    if (LV_getDebugLevel() != 0) log_append(0, message, s);
}

// IsCharAtIndex_UTF8Encoded on a text of known byte length.
int sequenceAt(const char *s, size_t length, size_t i, int *len) {
    // Answers 1 only for a well-formed character of 2 to 4 bytes. ASCII and rejected bytes both
    // answer 0 with a length of 1, so a caller can always step on by *len until the end, where it
    // is 0.
    if (i >= length) {
        if (len != nullptr) *len = 0;
        return 0;
    }
    if (len != nullptr) *len = 1;
    unsigned char lead = byteAt(s, i);
    if (lead >= 0x20 && lead <= 0x7E) return 0;
    int need;
    if (lead >= 0xC0 && lead <= 0xDF) {
        if (i + 1 >= length) {
            // Unlike the other rejections, this one is reported whatever the debug level.
            err_append(0,
                       "ERROR in IsCharAtIndex_UTF8Encoded() utf8 char should be coded on 2 bytes "
                       "but not enougth bytes for [ %s ]\n",
                       s);
            return 0;
        }
        // The leads C0 and C1 could only encode values below 0x80, which fit in one byte: C1 BF
        // would be 0x7F.
        if (lead < 0xC2 || !isContinuation(byteAt(s, i + 1))) {
            reject(s, "IsCharAtIndex_UTF8Encoded() utf8 char coded on 2 bytes but not right "
                      "shema found for byte 2 for [ %s ]\n");
            return 0;
        }
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        if (i + 2 >= length) {
            reject(s, "IsCharAtIndex_UTF8Encoded() utf8 char coded on 3 bytes but not enougth "
                      "bytes for [ %s ]\n");
            return 0;
        }
        unsigned char b1 = byteAt(s, i + 1);
        if (!isContinuation(b1)) {
            reject(s, "IsCharAtIndex_UTF8Encoded() utf8 char coded on 3 bytes but not right "
                      "shema found for byte 2 for [ %s ]\n");
            return 0;
        }
        // The second byte decides both cases: E0 9F BF would be 0x7FF, which fits in two bytes,
        // and ED A0 80 would be the surrogate 0xD800.
        unsigned char lo = lead == 0xE0 ? 0xA0 : 0x80; // no overlong forms
        unsigned char hi = lead == 0xED ? 0x9F : 0xBF; // no surrogates
        if (b1 < lo || b1 > hi || !isContinuation(byteAt(s, i + 2))) {
            reject(s, "IsCharAtIndex_UTF8Encoded() utf8 char coded on 3 bytes but not right "
                      "shema found for byte 3 for [ %s ]\n");
            return 0;
        }
        need = 3;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        if (i + 3 >= length) {
            reject(s, "IsCharAtIndex_UTF8Encoded() utf8 char coded on 4 bytes but not enougth "
                      "bytes for [ %s ]\n");
            return 0;
        }
        unsigned char b1 = byteAt(s, i + 1);
        if (!isContinuation(b1)) {
            reject(s, "IsCharAtIndex_UTF8Encoded() utf8 char coded on 4 bytes but not right "
                      "shema found for byte 2 for [ %s ]\n");
            return 0;
        }
        if (!isContinuation(byteAt(s, i + 2))) {
            reject(s, "IsCharAtIndex_UTF8Encoded() utf8 char coded on 4 bytes but not right "
                      "shema found for byte 3 for [ %s ]\n");
            return 0;
        }
        // F0 8F BF BF would be 0xFFFF, which fits in three bytes, and F4 90 80 80 would be
        // 0x110000. The leads F5 to F7 lie above that range altogether and are refused below.
        unsigned char lo = lead == 0xF0 ? 0x90 : 0x80; // no overlong forms
        unsigned char hi = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
        if (lead > 0xF4 || b1 < lo || b1 > hi || !isContinuation(byteAt(s, i + 3))) {
            reject(s, "IsCharAtIndex_UTF8Encoded() utf8 char coded on 4 bytes but not right "
                      "shema found for byte 4 for [ %s ]\n");
            return 0;
        }
        need = 4;
    } else {
        reject(s, "IsCharAtIndex_UTF8Encoded() utf8 char coded on 4 bytes but not right shema "
                  "found for byte 1 for [ %s ]\n");
        return 0;
    }
    // Set only after all tests have passed; until then the length stays 1, so a failed sequence is
    // stepped over by a single byte.
    if (len != nullptr) *len = need;
    return 1;
}

} // namespace

// Measures the text on each call, so a loop over a long text should measure once and use
// sequenceAt. A null s leaves *len unset.
int IsCharAtIndex_UTF8Encoded(const char *s, int i, int *len) {
    if (s == nullptr) return 0;
    size_t length = std::strlen(s);
    if (i < 0) {
        if (len != nullptr) *len = 0;
        return 0;
    }
    return sequenceAt(s, length, static_cast<size_t>(i), len);
}

// Tries each byte offset and stops at the first valid multi-byte character. Pure ASCII therefore
// answers 0, although it is valid UTF-8.
int IsAtLeasetChar_UTF8Encoded(const char *s) {
    if (s == nullptr) return 0;
    size_t length = std::strlen(s);
    for (size_t i = 0; i < length; ++i) {
        int len = 0;
        if (sequenceAt(s, length, i, &len)) return 1;
    }
    return 0;
}

// Decides for each character whether it is UTF-8 already. C3 A9 is copied as it stands, while a
// lone E9 goes through the code page and, with the default map, becomes C3 A9. Two ANSI bytes that
// happen to form a valid sequence are taken for UTF-8. dst must not overlap src, as the text can
// grow.
int CP_mixToUtf8(char *dst, const char *src, int size) {
    if (dst == nullptr || src == nullptr || size < 1) return 0;
    if (!g_enabled) return CP_ansiToUtf8(dst, src, size);
    size_t length = std::strlen(src);
    int n = 0;
    for (size_t i = 0; i < length;) {
        // Printable ASCII stays as it is, as the steps below would keep it.
        while (i < length && byteAt(src, i) >= 0x20 && byteAt(src, i) <= 0x7E && n + 2 <= size) dst[n++] = src[i++];
        // The loop above also ends when room runs out; i is then below length and the size test
        // further down stops the conversion.
        if (i == length) break;
        char bytes[4];
        const char *from = bytes;
        int len = 0;
        int k;
        if (sequenceAt(src, length, i, &len)) {
            from = src + i;
            k = len;
        } else {
            k = encodeAnsiByte(bytes, byteAt(src, i));
            len = 1;
        }
        // For one byte this is the same limit as in the ASCII loop, n + 2 <= size, so both paths
        // leave room for the NUL written at the end.
        if (n + k + 1 > size) break; // the character and the NUL must fit
        std::memcpy(dst + n, from, static_cast<size_t>(k));
        n += k;
        i += static_cast<size_t>(len);
    }
    dst[n] = '\0';
    return n;
}
#endif
